/*
 * Pins down the exact results of the text helpers: conversions to Boolean, status and schedule
 * texts, date values, e-mail checks, charset detection, Windows-1252 conversion, bracket escaping
 * and tree lookup by path. Most tests are pairs in which a _data slot fills a table and the slot
 * of the same stem runs once per row. Phrase table and default locale are global state, so init()
 * puts both back before each run. Charset detection is tried with a list passed in and with one
 * fetched through a scripted server and kept in the session. The tree tests run the same path
 * rules on a widget and on an item model.
 */
#include "server/TextHelpers.h"

#include "server/QVWebServicesMessages.h"
#include "server/SessionFixture.h"

#include "foundation/Sha1.h"
#include "foundation/Translate.h"
#include "server/QVWebServices.h"

#include <QStandardItemModel>
#include <QTest>
#include <QTreeWidget>

namespace {

// A phrase table from English texts to their translations.
class TestPhrases : public PhraseTable
{
public:
    // The keys are hashes made with HashText, because phrase() is asked with a hash and not with
    // the English text.
    explicit TestPhrases(const QList<QPair<QString, QString>> &phrases)
    {
        for (const auto &[english, translated] : phrases)
            m_phrases.insert(HashText(english), translated);
    }
    // No value means that there is no translation; the helpers then show the English text, as the
    // "Setup" status does below.
    std::optional<QString> phrase(const QString &phraseHash) const override
    {
        const auto it = m_phrases.constFind(phraseHash);
        if (it == m_phrases.cend())
            return std::nullopt;
        return *it;
    }

private:
    QHash<QString, QString> m_phrases;
};

using EncodingPtr = std::shared_ptr<QVWebServices::QVEncodingInfo>;

// Sets just the two fields that charset detection is tested on, the code page number and the web
// name.
EncodingPtr encoding(int codePage, const QString &webName)
{
    auto entry = std::make_shared<QVWebServices::QVEncodingInfo>();
    entry->CodePage = codePage;
    entry->WebName = webName;
    return entry;
}

} // namespace

class TestTextHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test and every data row. Without it, the German locale and the phrases set
    // by some tests would leak into the ones that follow.
    void init()
    {
        setPhraseTable(nullptr);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void textToBool_data();
    void textToBool();
    void textToBoolRefuses_data();
    void textToBoolRefuses();

    void deploymentStatusText_data();
    void deploymentStatusText();
    void deploymentStatusTextIsTranslated();

    void dateTimeValues();
    void singleRunText_data();
    void singleRunText();
    void recurringText_data();
    void recurringText();
    void scheduleWordsAreTranslatedOneByOne();
    void scheduleOfContractShape();

    void isValidEmail_data();
    void isValidEmail();

    void detectCharsetName_data();
    void detectCharsetName();
    void detectCharsetPicksEntry();
    void detectCharsetFetchesEncodingsOnce();

    void win1252AllBytesRoundTrip();
    void win1252HighRange_data();
    void win1252HighRange();
    void wideToWin1252OutsideCodePage_data();
    void wideToWin1252OutsideCodePage();

    void escapeAngleBrackets_data();
    void escapeAngleBrackets();

    void findTreeNodeByPath_data();
    void findTreeNodeByPath();
    void findTreeNodeByPathInModel();
};

// Blanks and control characters around the word are dropped and case is ignored: "\ty\r\n" becomes
// "y", which is true. Text with nothing left after trimming is false and not an error.
void TestTextHelpers::textToBool_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("true") << "true" << true;
    QTest::newRow("padded Yes") << " Yes " << true;
    QTest::newRow("upper TRUE") << "TRUE" << true;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("y with control chars") << "\ty\r\n" << true;
    QTest::newRow("false") << "False" << false;
    QTest::newRow("no") << "NO" << false;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("n") << "n" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blanks only") << "  \t " << false;
}

void TestTextHelpers::textToBool()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(TextToBool(text), expected);
}

// The message quotes the text as it was compared, not as it was passed: "  Maybe\n" is reported as
// "maybe".
void TestTextHelpers::textToBoolRefuses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("2") << "2"
                       << "could not cast \"2\" to boolean (true/false).";
    QTest::newRow("trimmed and lower-cased") << "  Maybe\n"
                                             << "could not cast \"maybe\" to boolean (true/false).";
    // Trimming touches the ends only, so the inner blank stays and the word is not recognised.
    QTest::newRow("yes with inner blank") << "ye s"
                                          << "could not cast \"ye s\" to boolean (true/false).";
    // Only the ASCII letters change case.
    QTest::newRow("non-ASCII kept") << QString::fromUtf8("JÁ")
                                    << QString::fromUtf8("could not cast \"jÁ\" to boolean (true/false).");
}

// Reaching QFAIL means that the text was accepted. Only EConvertError is caught, so an exception
// of another type would also fail the test.
void TestTextHelpers::textToBoolRefuses()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    try {
        TextToBool(text);
        QFAIL("no conversion error");
    } catch (const EConvertError &e) {
        QCOMPARE(e.message(), message);
    }
}

// The named statuses end at 10. Numbers on either side of the table, such as 11 and -1, give "NA"
// instead of an error.
void TestTextHelpers::deploymentStatusText_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("setup") << 0 << "Setup";
    QTest::newRow("queued") << 1 << "Queued";
    QTest::newRow("aborted") << 7 << "Aborted";
    QTest::newRow("completed") << 8 << "Completed";
    QTest::newRow("prefetch in progress") << 9 << "Prefetch in Progress";
    QTest::newRow("failed") << 10 << "Failed";
    QTest::newRow("beyond the table") << 11 << "NA";
    QTest::newRow("negative") << -1 << "NA";
}

void TestTextHelpers::deploymentStatusText()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QCOMPARE(DeploymentStatusText(status), text);
}

// The status is first turned into its English text, then translated. "Setup" has no phrase here
// and stays English, while the "NA" for unknown numbers is translated like any other text.
void TestTextHelpers::deploymentStatusTextIsTranslated()
{
    setPhraseTable(std::make_shared<TestPhrases>(
        QList<QPair<QString, QString>>{{"Failed", "Fehlgeschlagen"}, {"NA", "k. A."}}));
    QCOMPARE(DeploymentStatusText(QVWebServices::QVDeploymentStatus::QVDS_FAILED),
             QStringLiteral("Fehlgeschlagen"));
    QCOMPARE(DeploymentStatusText(QVWebServices::QVDeploymentStatus::QVDS_SETUP), QStringLiteral("Setup"));
    QCOMPARE(DeploymentStatusText(42), QStringLiteral("k. A."));
}

void TestTextHelpers::dateTimeValues()
{
    // Values count days from 30 December 1899, with the time as a fraction of a day: 1 January
    // 1900 is two days on, hence 2.0, and 18:00 is 18/24 = 0.75.
    QCOMPARE(DateTimeToValue(QDateTime(QDate(1900, 1, 1), QTime(0, 0))), 2.0);
    QCOMPARE(DateTimeToValue(QDateTime(QDate(1899, 12, 30), QTime(18, 0))), 0.75);
    QCOMPARE(DateTimeFromValue(2.5), QDateTime(QDate(1900, 1, 1), QTime(12, 0)));
    // Before the epoch the fraction still counts forward from midnight.
    QCOMPARE(DateTimeFromValue(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    QCOMPARE(DateTimeToValue(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
    // The 250 ms have to survive the trip through a double, so the way back must restore whole
    // milliseconds.
    const QDateTime when(QDate(2015, 3, 1), QTime(9, 30, 15, 250));
    QCOMPARE(DateTimeFromValue(DateTimeToValue(when)), when);
}

void TestTextHelpers::singleRunText_data()
{
    QTest::addColumn<double>("date");
    QTest::addColumn<QString>("text");
    // Exactly 2.0, midnight on 1 January 1900, marks a run without a date. Values below it, such
    // as 0.0 and 1.999, still read "Run Once" but show no date.
    QTest::newRow("no date") << 2.0 << "Not scheduled";
    QTest::newRow("zero date") << 0.0 << "Run Once";
    QTest::newRow("just below no date") << 1.999 << "Run Once";
    // A time of midnight counts as no time and is left out; any other time is shown with seconds.
    QTest::newRow("midnight, no time")
        << DateTimeToValue(QDateTime(QDate(2015, 3, 1), QTime(0, 0))) << "Run Once: 3/1/2015";
    QTest::newRow("with long time") << DateTimeToValue(QDateTime(QDate(2015, 3, 1), QTime(14, 5, 9)))
                                    << "Run Once: 3/1/2015 2:05:09 PM";
}

void TestTextHelpers::singleRunText()
{
    QFETCH(double, date);
    QFETCH(QString, text);
    QCOMPARE(FormatScheduleText(nullptr, date), text);
    // The overload taking a QDateTime must agree with the one taking a number, for the special
    // values 0.0 and 2.0 too.
    QCOMPARE(FormatScheduleText(nullptr, DateTimeFromValue(date)), text);
}

// Frequency 0 is daily, 1 weekly and 2 monthly. The weekday comes from the start date: 2 February
// 2015 is a Monday, and five days later gives "Saturdays". Eight hours after 9:30 AM gives 5:30
// PM.
void TestTextHelpers::recurringText_data()
{
    QTest::addColumn<int>("frequency");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QString>("text");
    const QDateTime monday(QDate(2015, 2, 2), QTime(9, 30));
    QTest::newRow("weekly on a Monday") << 1 << monday << "Mondays at 9:30 AM ending 3/1/2015";
    QTest::newRow("weekly on a Saturday") << 1 << monday.addDays(5) << "Saturdays at 9:30 AM ending 3/1/2015";
    QTest::newRow("daily") << 0 << monday.addSecs(8 * 3600) << "Daily at 5:30 PM ending 3/1/2015";
    QTest::newRow("monthly") << 2 << monday << "Monthly at 9:30 AM ending 3/1/2015";
}

void TestTextHelpers::recurringText()
{
    QFETCH(int, frequency);
    QFETCH(QDateTime, start);
    QFETCH(QString, text);
    // The end lies at 23:00, yet the expected texts show its date alone.
    const RecurrenceSchedule schedule{frequency, start, QDateTime(QDate(2015, 3, 1), QTime(23, 0))};
    // The single-run date plays no part once there is a schedule.
    QCOMPARE(FormatScheduleText(&schedule, 2.0), text);
}

void TestTextHelpers::scheduleWordsAreTranslatedOneByOne()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The weekday name comes from the default locale and gets its "s" before the lookup, so the
    // key is "Montags" and not "Mondays". "at" and "ending" are looked up separately, and "Run
    // Once" is looked up without the colon that follows it.
    setPhraseTable(std::make_shared<TestPhrases>(QList<QPair<QString, QString>>{
        {"Montags", "jeden Montag"}, {"at", "um"}, {"ending", "bis"}, {"Run Once", "Einmalig"}}));
    const RecurrenceSchedule weekly{1, QDateTime(QDate(2015, 2, 2), QTime(9, 30)),
                                    QDateTime(QDate(2015, 3, 1), QTime(0, 0))};
    // Date and time follow the German locale, not the phrase table: 09:30 with a leading zero and
    // 01.03.2015.
    QCOMPARE(FormatScheduleText(&weekly, 0.0), QStringLiteral("jeden Montag um 09:30 bis 01.03.2015"));
    QCOMPARE(FormatScheduleText(nullptr, DateTimeToValue(QDateTime(QDate(2015, 3, 1), QTime(8, 0)))),
             QStringLiteral("Einmalig: 01.03.2015 08:00:00"));
}

// Covers the overload for the service's own schedule type, held by a shared pointer. A null
// pointer means that there is no schedule, so the date-time argument decides the text.
void TestTextHelpers::scheduleOfContractShape()
{
    auto schedule = std::make_shared<QVWebServices::QVDeploymentSchedule>();
    schedule->Frequency = QVWebServices::QVRecurringScheduleType::QVRST_WEEKLY;
    schedule->StartDate = QDateTime(QDate(2015, 2, 2), QTime(9, 30));
    schedule->EndDate = QDateTime(QDate(2015, 3, 1), QTime(0, 0));
    QCOMPARE(FormatScheduleText(schedule, QDateTime()), QStringLiteral("Mondays at 9:30 AM ending 3/1/2015"));
    schedule.reset();
    // An invalid date-time is the contract's zero date.
    QCOMPARE(FormatScheduleText(schedule, QDateTime()), QStringLiteral("Run Once"));
    // This date has the value 2.0, the mark for a run without a date.
    QCOMPARE(FormatScheduleText(schedule, QDateTime(QDate(1900, 1, 1), QTime(0, 0))),
             QStringLiteral("Not scheduled"));
}

void TestTextHelpers::isValidEmail_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "jane.doe@example.com" << true;
    // Differs from the next row by the backtick alone, which is the one character that makes it
    // invalid.
    QTest::newRow("special local characters") << "a!#$%&'*+/=?^_`{|}~-z@mail.example.org" << false;
    QTest::newRow("allowed specials") << "a!#$%&'*+/=?^_{|}~-z@mail.example.org" << true;
    QTest::newRow("single character parts") << "a@b.c" << true;
    QTest::newRow("inner hyphen") << "x@my-host.example" << true;
    QTest::newRow("two dots in a row") << "jane..doe@example.com" << false;
    QTest::newRow("leading dot") << ".jane@example.com" << false;
    QTest::newRow("trailing dot in local part") << "jane.@example.com" << false;
    // The domain needs at least two labels, so a bare host name is refused.
    QTest::newRow("single-label domain") << "jane@localhost" << false;
    QTest::newRow("hyphen at label start") << "jane@-example.com" << false;
    QTest::newRow("hyphen at label end") << "jane@example-.com" << false;
    // A hyphen must stand between letters or digits; two in a row are refused even inside a label.
    QTest::newRow("double hyphen") << "jane@ex--ample.com" << false;
    QTest::newRow("no at") << "jane.example.com" << false;
    QTest::newRow("two ats") << "jane@doe@example.com" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("upper case") << "JANE@EXAMPLE.COM" << true;
    // The address is not trimmed before the check. This row also catches a pattern that ends in
    // "$", which would match before a final line feed.
    QTest::newRow("trailing line feed") << "jane@example.com\n" << false;
    QTest::newRow("trailing CR LF") << "jane@example.com\r\n" << false;
    QTest::newRow("leading line feed") << "\njane@example.com" << false;
    // The whole text has to be one address; a valid first line is not enough.
    QTest::newRow("second line") << "jane@example.com\nbob@example.com" << false;
    QTest::newRow("blank") << "jane doe@example.com" << false;
    // Characters beyond ASCII are refused as they are, not after turning into "?".
    QTest::newRow("cyrillic local part") << QString::fromUtf8("иван@example.com") << false;
    QTest::newRow("latin-1 letter") << QString::fromUtf8("jöe@example.com") << false;
}

void TestTextHelpers::isValidEmail()
{
    QFETCH(QString, address);
    QFETCH(bool, valid);
    QCOMPARE(IsValidEmail(address), valid);
}

// A declared charset comes back in lower case. Without one, the text itself decides: pure ASCII
// gives windows-1252, anything beyond it gives utf-8.
void TestTextHelpers::detectCharsetName_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("name");
    QTest::newRow("meta content")
        << "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">"
        << "iso-8859-1";
    // Upper case, blanks around the equals sign and single quotes are all accepted.
    QTest::newRow("html5 quoted") << "<META CHARSET = 'Shift_JIS'>"
                                  << "shift_jis";
    QTest::newRow("double quoted") << "<meta charset=\"utf-8\"><p>x</p>"
                                   << "utf-8";
    QTest::newRow("declaration on a later line") << "<html>\n<head>\n<meta charset=windows-1250>"
                                                 << "windows-1250";
    QTest::newRow("declaration wins over content") << QString::fromUtf8("<meta charset=koi8-r>ü") << "koi8-r";
    QTest::newRow("ascii only") << "<p>Hello</p>"
                                << "windows-1252";
    QTest::newRow("empty") << ""
                           << "windows-1252";
    // The letters here exist in Windows-1252 as well, but a single character beyond ASCII is
    // enough for utf-8.
    QTest::newRow("latin-1 letter") << QString::fromUtf8("<p>Grüße</p>") << "utf-8";
    QTest::newRow("euro sign") << QString::fromUtf8("<p>5 €</p>") << "utf-8";
    // A blank after the equals sign yields no name, so the text is treated as undeclared.
    QTest::newRow("charset without value") << "<p>charset= </p>"
                                           << "windows-1252";
}

void TestTextHelpers::detectCharsetName()
{
    QFETCH(QString, html);
    QFETCH(QString, name);
    QCOMPARE(DetectCharsetName(html), name);
}

void TestTextHelpers::detectCharsetPicksEntry()
{
    // The web names are in mixed case on purpose: detection yields lower-case names, so matching
    // them to entries must ignore case.
    const QVWebServices::ArrayOfQVEncodingInfo encodings{encoding(1252, "Windows-1252"),
                                                         encoding(28591, "ISO-8859-1"),
                                                         encoding(65001, "utf-8"), encoding(1200, "utf-16")};
    // These are shared pointers, so the comparison demands the very entry from the list and not an
    // equal copy.
    QCOMPARE(DetectCharset(QStringLiteral("<meta charset=iso-8859-1>"), encodings), encodings[1]);
    QCOMPARE(DetectCharset(QStringLiteral("<p>plain</p>"), encodings), encodings[0]);
    QCOMPARE(DetectCharset(QString::fromUtf8("<p>é</p>"), encodings), encodings[2]);
    // An unknown declaration falls back to the UTF-8 entry, found by its code page.
    QCOMPARE(DetectCharset(QStringLiteral("<meta charset=x-unknown>"), encodings), encodings[2]);

    // A null entry in the list has to be passed over. With neither the declared charset nor code
    // page 65001 present, the result is a null pointer, which callers must expect.
    const QVWebServices::ArrayOfQVEncodingInfo noUtf8{encoding(1252, "windows-1252"), nullptr};
    QCOMPARE(DetectCharset(QStringLiteral("<meta charset=x-unknown>"), noUtf8), EncodingPtr());
    QCOMPARE(DetectCharset(QStringLiteral("x"), QVWebServices::ArrayOfQVEncodingInfo()), EncodingPtr());
}

// Without a list argument, detection asks the service on first use and keeps the answer in the
// session. The token, the service object and the scripted answer must therefore be in place before
// the first call.
void TestTextHelpers::detectCharsetFetchesEncodingsOnce()
{
    qputenv("no_proxy", "127.0.0.1,localhost");
    SessionFixture f;
    Session().CurrentUser.Token = QStringLiteral("tok-1");
    CreateCreativeBuilderService();
    f.server.on(QStringLiteral("GetAvailableEncodings"))
        .respondWith(QVWebServices::QVCreativeBuilderSoap::GetAvailableEncodingsResponse{
            {encoding(1252, "windows-1252"), encoding(65001, "utf-8")}});

    QCOMPARE(DetectCharset(QStringLiteral("<p>ascii</p>"))->CodePage, 1252);
    QCOMPARE(DetectCharset(QString::fromUtf8("<p>ö</p>"))->CodePage, 65001);
    const auto requests = f.server.requests(QStringLiteral("GetAvailableEncodings"));
    // Two detections but one request: the second was served from the list kept in the session.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().parameter(QStringLiteral("Token")).text, QStringLiteral("tok-1"));
    QCOMPARE(Session().AvailableEncodings.size(), 2);
}

// Each of the 256 byte values must become exactly one character and come back unchanged. That
// includes the zero byte, which must not end the text.
void TestTextHelpers::win1252AllBytesRoundTrip()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString wide = Win1252ToWide(all);
    QCOMPARE(wide.size(), 256);
    QCOMPARE(WideToWin1252(wide), all);
    // From 0xA0 up, byte and character number are equal. The range from 0x80 to 0x9F differs and
    // has its own table below.
    for (int b = 0xA0; b < 0x100; ++b)
        QCOMPARE(wide.at(b).unicode(), char16_t(b));
}

void TestTextHelpers::win1252HighRange_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("unicode");
    QTest::newRow("euro") << 0x80 << 0x20AC;
    QTest::newRow("low quote") << 0x82 << 0x201A;
    QTest::newRow("ellipsis") << 0x85 << 0x2026;
    QTest::newRow("S caron") << 0x8A << 0x0160;
    QTest::newRow("Z caron") << 0x8E << 0x017D;
    QTest::newRow("left single quote") << 0x91 << 0x2018;
    QTest::newRow("em dash") << 0x97 << 0x2014;
    QTest::newRow("trade mark") << 0x99 << 0x2122;
    QTest::newRow("Y diaeresis") << 0x9F << 0x0178;
    // The code page leaves this byte and the four below undefined. They map to the control
    // character of the same number, so that they survive the round trip.
    QTest::newRow("undefined 81") << 0x81 << 0x0081;
    QTest::newRow("undefined 8D") << 0x8D << 0x008D;
    QTest::newRow("undefined 8F") << 0x8F << 0x008F;
    QTest::newRow("undefined 90") << 0x90 << 0x0090;
    QTest::newRow("undefined 9D") << 0x9D << 0x009D;
}

// Checks each pair in both directions, so a one-way entry in the mapping would show up.
void TestTextHelpers::win1252HighRange()
{
    QFETCH(int, byte);
    QFETCH(int, unicode);
    const QByteArray eight(1, char(byte));
    QCOMPARE(Win1252ToWide(eight), QString(QChar(unicode)));
    QCOMPARE(WideToWin1252(QString(QChar(unicode))), eight);
}

// A character without a byte in the code page becomes "?", and the rest of the text is kept: "жx"
// gives "?x".
void TestTextHelpers::wideToWin1252OutsideCodePage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("mixed") << QString::fromUtf8("a€ü") << QByteArray("a\x80\xFC");
    // A C1 control the code page maps elsewhere (0x80 is the euro sign).
    QTest::newRow("U+0080") << QString(QChar(0x80)) << QByteArray("?");
    QTest::newRow("cyrillic") << QString::fromUtf8("жx") << QByteArray("?x");
    // One character outside the basic plane is one "?", not two.
    QTest::newRow("emoji") << QString::fromUtf8("a😀b") << QByteArray("a?b");
    // Half of a surrogate pair is no character by itself, yet it gives one "?" and is not dropped.
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("?");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestTextHelpers::wideToWin1252OutsideCodePage()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(WideToWin1252(text), bytes);
}

// The entities are written without a semicolon: "a<b>c" becomes "a&ltb&gtc". With strip on,
// slashes and dots are removed as well.
void TestTextHelpers::escapeAngleBrackets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("strip");
    QTest::addColumn<QString>("result");
    QTest::newRow("a<b>c") << "a<b>c" << false << "a&ltb&gtc";
    QTest::newRow("no semicolon, keeps slash and dot") << "</x.y>" << false << "&lt/x.y&gt";
    QTest::newRow("strip") << "</x.y>" << true << "&ltxy&gt";
    QTest::newRow("strip path") << "../a/b.txt" << true << "abtxt";
    // Ampersands are not escaped, so the result can't be turned back reliably: "a<b" and "a&ltb"
    // both give "a&ltb".
    QTest::newRow("ampersand untouched") << "a&b" << false << "a&b";
    QTest::newRow("empty") << "" << true << "";
}

void TestTextHelpers::escapeAngleBrackets()
{
    QFETCH(QString, text);
    QFETCH(bool, strip);
    QFETCH(QString, result);
    QCOMPARE(EscapeAngleBrackets(text, strip), result);
}

namespace {

// A           D
// +- B        +- B
// |  +- C
// +- b
// +- (empty)
//    +- E
QTreeWidgetItem *item(QTreeWidgetItem *parent, const QString &text)
{
    // Passing the parent to the constructor appends the node as its last child and hands over
    // ownership, so the tree frees it.
    auto *node = new QTreeWidgetItem(parent, QStringList{text});
    return node;
}

} // namespace

// The part after the last backslash names something inside the wanted node and is not looked up:
// "A\B\C" finds B under A. A trailing backslash makes that last part empty, so "A\B\C\" finds C
// itself.
void TestTextHelpers::findTreeNodeByPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("node"); // texts from the root, "/"-joined; empty: none
    QTest::newRow("A\\B\\C") << "A\\B\\C"
                             << "A/B";
    QTest::newRow("A\\B\\C\\") << "A\\B\\C\\"
                               << "A/B/C";
    QTest::newRow("second root") << "D\\B\\new"
                                 << "D/B";
    QTest::newRow("missing middle") << "A\\X\\C"
                                    << "";
    QTest::newRow("case-sensitive") << "a\\B\\C"
                                    << "";
    QTest::newRow("lower-case sibling") << "A\\b\\C"
                                        << "A/b";
    // An empty part in the middle is matched like any other text: the parts "A", "" and "E" lead
    // through the node with the empty text.
    QTest::newRow("empty part") << "A\\\\E\\x"
                                << "A//E";
    // With no backslash, no part is left to look up, and the first root is returned whatever the
    // text says. An empty path, in contrast, finds nothing.
    QTest::newRow("no backslash") << "Anything"
                                  << "A";
    QTest::newRow("empty path") << ""
                                << "";
    // The part before the backslash is empty and no root has an empty text, so nothing is found.
    QTest::newRow("leading backslash") << "\\A"
                                       << "";
    QTest::newRow("too deep") << "A\\B\\C\\D\\x"
                              << "";
}

void TestTextHelpers::findTreeNodeByPath()
{
    QFETCH(QString, path);
    QFETCH(QString, node);

    QTreeWidget tree;
    auto *a = new QTreeWidgetItem(&tree, QStringList{"A"});
    auto *ab = item(a, "B");
    item(ab, "C");
    item(a, "b");
    item(item(a, ""), "E");
    auto *d = new QTreeWidgetItem(&tree, QStringList{"D"});
    item(d, "B");

    QTreeWidgetItem *found = FindTreeNodeByPath(&tree, path);
    QString trail;
    // Walks from the found node up to its root, putting each text in front. For E under the empty
    // node the trail grows from "E" to "/E" to "A//E".
    for (QTreeWidgetItem *n = found; n; n = n->parent())
        trail = n->text(0) + (trail.isNull() ? QString() : u'/' + trail);
    QCOMPARE(found ? trail : QString(), node);

    // A tree without nodes gives null for every path, even for "Anything", which otherwise yields
    // the first root.
    QTreeWidget empty;
    QVERIFY(!FindTreeNodeByPath(&empty, path));
}

// The model overload follows the same rules but returns an index, and an invalid index takes the
// place of null.
void TestTextHelpers::findTreeNodeByPathInModel()
{
    QStandardItemModel model;
    auto *a = new QStandardItem("A");
    auto *b = new QStandardItem("B");
    a->appendRow(b);
    b->appendRow(new QStandardItem("C"));
    model.appendRow(a);
    model.appendRow(new QStandardItem("D"));

    QCOMPARE(FindTreeNodeByPath(&model, QStringLiteral("A\\B\\C")), b->index());
    // The "x" is not looked up, so the result is D itself, the second root at row 1.
    QCOMPARE(FindTreeNodeByPath(&model, QStringLiteral("D\\x")), model.index(1, 0));
    QCOMPARE(FindTreeNodeByPath(&model, QStringLiteral("plain")), a->index());
    QVERIFY(!FindTreeNodeByPath(&model, QStringLiteral("A\\X\\C")).isValid());
    QVERIFY(!FindTreeNodeByPath(&model, QString()).isValid());
}

// The tree test creates a QTreeWidget, and widgets need a full application object, so a main
// without GUI support would not do here.
QTEST_MAIN(TestTextHelpers)
#include "tst_texthelpers.moc"
