/*
 * Checks the functions that turn the text rows of a client form into client, settings and password
 * policy records, and back into rows. Rows are addressed by the ClientRows indexes, so a test
 * makes a list of empty strings, fills the rows it needs and passes the list to a check, build or
 * show function. Names in rows become IDs, code pages or culture names through the lists made by
 * lookups(), and the show functions go the other way. A client's list has R::Count rows; a set's
 * list ends with R::StaticToken and so has no notify row.
 */
#include "admin/clients/ClientValues.h"
#include "support/PngBytes.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtTest>

using namespace QVWebServices;
namespace R = ClientRows;

namespace {

// Rows of a client that passes every check.
QStringList validClientRows()
{
    // Makes R::Count empty strings at once, so a row can be set by its index and a row not named
    // below stays empty. What is left out here must therefore be allowed to be empty by
    // checkClientRows().
    QStringList rows(R::Count);
    rows[R::Name] = QStringLiteral("Acme");
    rows[R::DatabaseServer] = QStringLiteral("db1");
    rows[R::DatabaseName] = QStringLiteral("qv4acme");
    rows[R::ContentServer] = QStringLiteral("cs1");
    rows[R::ContentUrl] = QStringLiteral("http://c.example/acme");
    rows[R::PolicyHistoryMax] = QStringLiteral("0");
    rows[R::PolicyAge] = QStringLiteral("0");
    rows[R::PolicyMinimumLength] = QStringLiteral("5");
    rows[R::PolicyMaximumLength] = QStringLiteral("128");
    rows[R::NotifyEmail] = QStringLiteral("ops@acme.example");
    return rows;
}

// Small lookup lists whose IDs differ from the positions in them, so a position returned in place
// of an ID shows up: db2 stands at index 1 but has ID 4, and cs1 stands at index 0 but has ID 7.
ClientLookups lookups()
{
    ClientLookups l;
    for (auto [id, name] : {std::pair{3, "db1"}, std::pair{4, "db2"}}) {
        auto s = std::make_shared<QVDatabaseServer>();
        s->ID = id;
        s->Name = QString::fromLatin1(name);
        l.databaseServers.append(s);
    }
    auto cs = std::make_shared<QVContentServer>();
    cs->ID = 7;
    cs->Name = QStringLiteral("cs1");
    l.contentServers.append(cs);
    for (auto [page, name] :
         {std::pair{1252, "Western European (Windows)"}, std::pair{65001, "Unicode (UTF-8)"}}) {
        auto e = std::make_shared<QVEncodingInfo>();
        e->CodePage = page;
        e->DisplayName = QString::fromLatin1(name);
        l.encodings.append(e);
    }
    // The two culture lists belong together by position: de-DE and German (Germany) are both at
    // index 1. An entry added to one list needs its partner at the same index in the other.
    l.cultureNames = {QStringLiteral("en-US"), QStringLiteral("de-DE")};
    l.cultureDisplayNames = {QStringLiteral("English (United States)"), QStringLiteral("German (Germany)")};
    return l;
}

} // namespace

// Qt Test runs the private slots as tests. A slot that has a partner ending in _data runs once for
// each row the partner adds.
class TestClientValues : public QObject
{
    Q_OBJECT
private slots:
    // The lengths are given as text, as they stand in the rows. An empty message means that the
    // rows pass.
    void commonChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<QString>("maximum");
        QTest::addColumn<QString>("message");
        const QString atLeast = QStringLiteral("Minimum Password Length must be at least 5 characters.");
        const QString less =
            QStringLiteral("Minimum Password Length must be less than the Maximum Password Length.");
        QTest::newRow("no name") << ""
                                 << "5"
                                 << "128"
                                 << "Please provide a name.";
        // The name and both lengths are wrong here, which fixes the order: the name is checked
        // before the lengths.
        QTest::newRow("name first") << ""
                                    << "1"
                                    << "0"
                                    << "Please provide a name.";
        // Equal lengths pass. The message about the maximum comes when the minimum is above it, as
        // 9 is above 8 further down.
        QTest::newRow("five and five") << "A"
                                       << "5"
                                       << "5"
                                       << "";
        // One below the limit of 5, with a maximum that is fine, so the message can come only from
        // the minimum.
        QTest::newRow("four") << "A"
                              << "4"
                              << "128" << atLeast;
        QTest::newRow("empty minimum") << "A"
                                       << ""
                                       << "128" << atLeast;
        // Not a number is what the server would get as 0, so it fails like 0.
        QTest::newRow("letters") << "A"
                                 << "x"
                                 << "128" << atLeast;
        QTest::newRow("above maximum") << "A"
                                       << "9"
                                       << "8" << less;
        // An empty maximum counts as 0. The minimum of 5 is then above it, so the comparison of
        // the two fails.
        QTest::newRow("empty maximum") << "A"
                                       << "5"
                                       << "" << less;
    }
    void commonChecks()
    {
        QFETCH(QString, name);
        QFETCH(QString, minimum);
        QFETCH(QString, maximum);
        QFETCH(QString, message);
        QStringList rows(R::StaticToken + 1); // a set's list: no notify row
        rows[R::Name] = name;
        rows[R::PolicyMinimumLength] = minimum;
        rows[R::PolicyMaximumLength] = maximum;
        QCOMPARE(checkCommonRows(rows), message);
    }

    // Several rows have more than one thing wrong, and the message wanted is that of the check
    // that comes first. The order pinned this way is the database rows, the contexts, the default
    // context, the email and then the logo. A check moved or added in checkClientRows() has to
    // keep to it.
    void clientChecksInOrder_data()
    {
        QTest::addColumn<int>("emptied"); // a row made empty, -1 for none
        QTest::addColumn<bool>("noContexts");
        QTest::addColumn<bool>("noDefault");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("logo");
        QTest::addColumn<QString>("message");
        const QString mail = QStringLiteral("ops@acme.example");
        QTest::newRow("valid") << -1 << false << false << mail << "logo.gif"
                               << "";
        QTest::newRow("db server") << int(R::DatabaseServer) << true << true << "x"
                                   << ""
                                   << "Please specify the database server.";
        QTest::newRow("db name") << int(R::DatabaseName) << true << true << "x"
                                 << ""
                                 << "Please provide a database name.";
        // From here to the age row one row is emptied and the rest is valid, so these cases pin
        // the message and not the order.
        QTest::newRow("content server") << int(R::ContentServer) << false << false << mail << "l"
                                        << "Please specify the content server.";
        QTest::newRow("content url") << int(R::ContentUrl) << false << false << mail << "l"
                                     << "Please provide the content URL.";
        QTest::newRow("history") << int(R::PolicyHistoryMax) << false << false << mail << "l"
                                 << "Please provide the # Previous Passwords that cannot be repeated.";
        QTest::newRow("age") << int(R::PolicyAge) << false << false << mail << "l"
                             << "Please provide the Max Password Age.";
        QTest::newRow("no contexts") << -1 << true << true << "x"
                                     << ""
                                     << "There are no delivery contexts selected.";
        QTest::newRow("no default") << -1 << false << true << "x"
                                    << ""
                                    << "There is no default delivery context selected.";
        QTest::newRow("bad email") << -1 << false << false << "not an address"
                                   << ""
                                   << "Please enter a valid email address.";
        // The email is optional: an empty one passes, but one that is filled has to look like an
        // address. The logo "l" is enough, since the check wants some text there and does not open
        // a picture.
        QTest::newRow("empty email passes") << -1 << false << false << ""
                                            << "l"
                                            << "";
        QTest::newRow("no logo") << -1 << false << false << mail << ""
                                 << "Please select a logo.";
    }
    void clientChecksInOrder()
    {
        QFETCH(int, emptied);
        QFETCH(bool, noContexts);
        QFETCH(bool, noDefault);
        QFETCH(QString, email);
        QFETCH(QString, logo);
        QFETCH(QString, message);
        QStringList rows = validClientRows();
        if (emptied >= 0)
            rows[emptied].clear();
        rows[R::NotifyEmail] = email;
        // 0 stands for no default. The default 2 is in the list but not at its head, so a context
        // need not come first to be accepted as the default.
        const QList<qint32> contexts = noContexts ? QList<qint32>{} : QList<qint32>{5, 2};
        QCOMPARE(checkClientRows(rows, contexts, noDefault ? 0 : 2, logo), message);
    }

    void settingsFromRows()
    {
        QStringList rows = validClientRows();
        rows[R::InboundDomain] = QStringLiteral("in.acme");
        rows[R::ContentDomain] = QStringLiteral("c.acme");
        rows[R::UploadImageDefault] = QStringLiteral("True");
        // A text that is not wholly a number gives 0. It is not cut down to its leading digits, so
        // JXID is 0 below and not 12.
        rows[R::JxReportGroup] = QStringLiteral("12a");
        // Display names go in and keys come out: German (Germany) becomes de-DE, and further down
        // Unicode (UTF-8) becomes 65001, both through lookups().
        rows[R::DefaultLanguage] = QStringLiteral("German (Germany)");
        rows[R::OmnitureEnabled] = QStringLiteral("true"); // only "True" counts
        rows[R::OmnitureEmailAddr] = QStringLiteral("om@acme");
        rows[R::DefaultTemplateCodepage] = QStringLiteral("Unicode (UTF-8)");
        rows[R::WebappUrl] = QStringLiteral("https://app.acme");
        rows[R::GalleryPreview] = QStringLiteral("True");
        // A pair is kept when its name and its value are both filled. The blank pair and "b"
        // without a value are dropped, so these four leave "a" and "c", in that order.
        const KplRows kpl = {{QStringLiteral("a"), QStringLiteral("1")},
                             {QStringLiteral(""), QStringLiteral("")},
                             {QStringLiteral("b"), QStringLiteral("")},
                             {QStringLiteral("c"), QStringLiteral("3")}};
        const auto s = buildClientSettings(rows, kpl, lookups());
        QCOMPARE(s->InboundDomain, QStringLiteral("in.acme"));
        QCOMPARE(s->ContentDomain, QStringLiteral("c.acme"));
        QVERIFY(s->UploadImageDefault);
        QCOMPARE(s->JXID, 0);
        QCOMPARE(s->UserCulture, QStringLiteral("de-DE"));
        QVERIFY(!s->OmnitureSettings->Enabled);
        QCOMPARE(s->OmnitureSettings->EmailAddr, QStringLiteral("om@acme"));
        QCOMPARE(s->DefaultTemplateCodePage, 65001);
        QCOMPARE(s->MHWebUrl, QStringLiteral("https://app.acme"));
        QVERIFY(s->GalleryPreviewEnabled);
        QCOMPARE(s->NotifyEmail, QStringLiteral("ops@acme.example"));
        QCOMPARE(s->QVKPLList.size(), 2);
        QCOMPARE(s->QVKPLList[0]->Name, QStringLiteral("a"));
        QCOMPARE(s->QVKPLList[1]->Name, QStringLiteral("c"));
        QCOMPARE(s->QVKPLList[1]->Value, QStringLiteral("3"));

        // Unknown names fall back; a set's list has no notify row.
        rows = rows.mid(0, R::StaticToken + 1);
        // Display names are matched with their case, so this spelling finds no culture and
        // UserCulture stays empty.
        rows[R::DefaultLanguage] = QStringLiteral("german (germany)");
        rows[R::DefaultTemplateCodepage] = QStringLiteral("nothing");
        const auto fallback = buildClientSettings(rows, {}, lookups());
        QCOMPARE(fallback->UserCulture, QString());
        // An unknown code page name gives the fixed 28591, which is not in lookups() at all, so it
        // cannot have come from the list.
        QCOMPARE(fallback->DefaultTemplateCodePage, 28591);
        // The shortened list ends before R::NotifyEmail. buildClientSettings() has to look at the
        // length before it reads that row, or the index would be out of range.
        QCOMPARE(fallback->NotifyEmail, QString());
        QVERIFY(fallback->QVKPLList.isEmpty());
    }

    void clientAndPolicyFromRows()
    {
        QStringList rows = validClientRows();
        rows[R::DatabaseServer] = QStringLiteral("db2");
        rows[R::ContentDirectory] = QStringLiteral("acme");
        rows[R::StaticToken] = QStringLiteral("True");
        rows[R::PolicyUppercase] = QStringLiteral("True");
        rows[R::PolicySpecialChar] = QStringLiteral("True");
        // This row holds Yes or No, unlike the True or False of the flag rows around it.
        rows[R::PolicyPreviousAllowed] = QStringLiteral("Yes");
        // A fraction is not rounded or cut: 3.5 gives a PasswordHistoryMax of 0, not 3, while the
        // 90 below is read as it stands.
        rows[R::PolicyHistoryMax] = QStringLiteral("3.5");
        rows[R::PolicyAge] = QStringLiteral("90");
        const auto client = buildClient(rows, {}, lookups());
        QCOMPARE(client->Name, QStringLiteral("Acme"));
        QCOMPARE(client->DBServerID, 4);
        QCOMPARE(client->ContentServerID, 7);
        QCOMPARE(client->Directory, QStringLiteral("acme"));
        QVERIFY(client->StaticTokenEnabled);
        // Refers into the policy held by client. As client lives to the end of the test, p can
        // still be used after buildClient() is called again below.
        const auto &p = *client->PasswordPolicy;
        QVERIFY(p.IsUpperCaseRequired && !p.IsLowerCaseRequired && !p.IsDigitRequired &&
                p.IsSpecialCharRequired);
        QVERIFY(p.IsPreviousPasswordsAllowed);
        QCOMPARE(p.PasswordHistoryMax, 0);
        QCOMPARE(p.PasswordAge, 90);
        QCOMPARE(p.MinimumLength, 5);
        QCOMPARE(p.MaximumLength, 128);
        QCOMPARE(p.ClientID, 0);
        // Server names are matched with their case too: db2 gave ID 4, DB2 finds nothing and gives
        // 0.
        rows[R::DatabaseServer] = QStringLiteral("DB2");
        QCOMPARE(buildClient(rows, {}, lookups())->DBServerID, 0);

        // Shown and read back, a policy is the same record.
        QStringList shown(R::Count);
        // showPolicy() fills rows of a list that has been given its size beforehand.
        showPolicy(shown, p);
        // The nine policy rows lie side by side from R::PolicyUppercase on, so this depends on the
        // order of the row indexes: four flags, the Yes or No row, history, age, minimum and
        // maximum. History shows 0 because 3.5 was read as 0.
        QCOMPARE(shown.mid(R::PolicyUppercase, 9),
                 QStringList({"True", "False", "False", "True", "Yes", "0", "90", "5", "128"}));
        const auto again = buildClientSetPasswordPolicy(shown);
        QCOMPARE(again->PasswordAge, 90);
        QVERIFY(again->IsPreviousPasswordsAllowed && again->IsSpecialCharRequired);
    }

    void defaultPolicy()
    {
        QStringList rows(R::StaticToken + 1);
        showDefaultPolicy(rows);
        // Without a length, mid() runs to the end of the list and takes in a tenth row,
        // R::StaticToken, which is set to False as well. It has to stay right behind the policy
        // rows for this comparison to hold.
        QCOMPARE(rows.mid(R::PolicyUppercase),
                 QStringList({"False", "False", "False", "False", "No", "0", "0", "5", "128", "False"}));
    }

    void settingsShownLeaveUnknownLookups()
    {
        QStringList rows(R::Count);
        // The two rows get a text first, because an empty row could not tell "left alone" from
        // "cleared".
        rows[R::DefaultLanguage] = QStringLiteral("before");
        rows[R::DefaultTemplateCodepage] = QStringLiteral("before");
        QVClientSettings s;
        s.UserCulture = QStringLiteral("EN-us"); // exact match only
        s.DefaultTemplateCodePage = 437;
        s.JXID = 42;
        s.NotifyEmail = QStringLiteral("n@x");
        showSettings(rows, s, lookups());
        QCOMPARE(rows[R::DefaultLanguage], QStringLiteral("before"));
        QCOMPARE(rows[R::DefaultTemplateCodepage], QStringLiteral("before"));
        QCOMPARE(rows[R::JxReportGroup], QStringLiteral("42"));
        QCOMPARE(rows[R::OmnitureEnabled], QStringLiteral("False"));
        QCOMPARE(rows[R::NotifyEmail], QStringLiteral("n@x"));
        // The same settings with values that the lookups know: now both rows are replaced, so the
        // texts above stayed for want of a match.
        s.UserCulture = QStringLiteral("de-DE");
        s.DefaultTemplateCodePage = 1252;
        showSettings(rows, s, lookups());
        QCOMPARE(rows[R::DefaultLanguage], QStringLiteral("German (Germany)"));
        QCOMPARE(rows[R::DefaultTemplateCodepage], QStringLiteral("Western European (Windows)"));
        QStringList setRows(R::StaticToken + 1); // no notify row: nothing appended
        showSettings(setRows, s, lookups());
        QCOMPARE(setRows.size(), int(R::StaticToken + 1));
    }

    void derivedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("dir");
        // The directory is the name with its blanks removed and lowered, and the database name is
        // the same with qv4 in front. Two blanks in a row vanish like one.
        QTest::newRow("two blanks") << "My  Client"
                                    << "qv4myclient"
                                    << "myclient";
        QTest::newRow("words") << "Acme Retail Ltd"
                               << "qv4acmeretailltd"
                               << "acmeretailltd";
        // Only A to Z are lowered; other letters and signs stay.
        QTest::newRow("beyond ascii") << QStringLiteral("\u00C4BC-9") << QStringLiteral("qv4\u00C4bc-9")
                                      << QStringLiteral("\u00C4bc-9");
    }
    void derivedNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, db);
        QFETCH(QString, dir);
        const DerivedClientNames n = deriveClientNames(name, QStringLiteral("content.example"));
        QCOMPARE(n.databaseName, db);
        QCOMPARE(n.directory, dir);
        // The host comes from the caller and the directory follows after one slash, so the URL for
        // "Acme Retail Ltd" ends in acmeretailltd.
        QCOMPARE(n.contentUrl, QStringLiteral("http://content.example/") + dir);
    }

    void logoFormatFromContent()
    {
        // A PNG whatever its name would say; bytes that are no picture give nothing.
        const QImage image = decodeLogo(pngBytes(4, 3, Qt::red));
        // Width and height differ, so a picture with the two swapped would not pass.
        QCOMPARE(image.size(), QSize(4, 3));
        // A GIF signature at the start is not enough; the bytes have to decode, or the image is
        // null.
        QVERIFY(decodeLogo(QByteArray("GIF89a but not really")).isNull());
        QVERIFY(decodeLogo(QByteArray(1, '\0')).isNull());
    }
};

QTEST_MAIN(TestClientValues)
#include "tst_clientvalues.moc"
