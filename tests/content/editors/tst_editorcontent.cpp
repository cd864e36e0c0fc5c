/*
 * Checks the pure text functions behind a content editor: splitting lines, expanding an image
 * token, detecting and writing encodings, tidying addresses and tokens, and choosing a preview
 * loader. Inputs and expected results sit in tables or in the test bodies, and no test leaves
 * state for another. The encoding tests build on each other: decoding and encoding are first
 * pinned to exact bytes, then chained in a round trip. Code page numbers link the encodings to the
 * preview loaders, so a changed number touches both tests.
 */
#include "content/editors/EditorContent.h"

#include <QTest>

using namespace EditorContent;

// Qt Test pairs slots by name: a slot ending in _data fills a table, and the slot without that
// suffix runs once per row. Renaming one of a pair without the other breaks the link.
class TestEditorContent : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lines_data();
    void lines();
    void imagePath();
    void decode_data();
    void decode();
    void utf8AfterTheFirstBlock();
    void encode_data();
    void encode();
    void roundTrips_data();
    void roundTrips();
    void addresses_data();
    void addresses();
    void tokenUrls_data();
    void tokenUrls();
    void loaders_data();
    void loaders();
    void textPreviewEscapes();
    void counterAndFontSize();
};

void TestEditorContent::lines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("back");
    // Empty text gives no lines at all, whereas a lone break gives two empty ones. That difference
    // lets both survive the way back.
    QTest::newRow("empty") << QString() << QStringList() << QString();
    QTest::newRow("one") << "a" << QStringList{"a"} << "a";
    QTest::newRow("trailing break") << "a\n" << QStringList{"a", ""} << "a\n";
    // CR LF counts as one break and a lone CR as another. Joining writes LF only, so the original
    // kind of break is not restored, which is why the expected text has its own column.
    QTest::newRow("crlf and cr") << "a\r\nb\rc" << QStringList{"a", "b", "c"} << "a\nb\nc";
    QTest::newRow("blank line") << "\n" << QStringList{"", ""} << "\n";
}

void TestEditorContent::lines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QFETCH(QString, back);
    QCOMPARE(linesFromText(text), lines);
    QCOMPARE(textOfLines(linesFromText(text)), back);
}

void TestEditorContent::imagePath()
{
    const QString base = QStringLiteral("http://c.example/demo/images/5/");
    const QString text = QStringLiteral("<img src=\"{imagepath}a.png\"><img src=\"{ImagePath}b.png\">");
    const QString expanded = expandImagePath(text, base);
    // Only the exact-case token is the image token.
    QCOMPARE(expanded, QStringLiteral("<img src=\"http://c.example/demo/images/5/a.png\">"
                                      "<img src=\"{ImagePath}b.png\">"));
    // Collapsing must return the exact starting text, including the token with other capitals,
    // which was never expanded.
    QCOMPARE(collapseImagePath(expanded, base), text);
    // With no base address there is nothing to search for, so the text must come back unchanged.
    QCOMPARE(collapseImagePath(QStringLiteral("abc"), QString()), QStringLiteral("abc"));
    // The charset is matched whatever its case, and only that part goes: the semicolon and the
    // space before it stay.
    QCOMPARE(removeUnicodeCharset(QStringLiteral("<meta content=\"text/html; CharSet=Unicode\">")),
             QStringLiteral("<meta content=\"text/html; \">"));
}

void TestEditorContent::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("encoding");
    // The literal is split because a hex escape takes every hex digit that follows. Joined up, the
    // c, a and f of the word would be read as part of \xBF.
    QTest::newRow("utf-8 mark") << QByteArray("\xEF\xBB\xBF"
                                              "caf\xC3\xA9")
                                << QString::fromUtf8("café") << int(Utf8);
    QTest::newRow("utf-8 without mark")
        << QByteArray("caf\xC3\xA9") << QString::fromUtf8("café") << int(Utf8);
    // The explicit length is needed because the data holds a zero byte, where a plain C string
    // would end. Two mark bytes, 61 00 for the a and AC 20 for U+20AC make 6.
    QTest::newRow("utf-16le") << QByteArray("\xFF\xFE"
                                            "a\0\xAC\x20",
                                            6)
                              << QString::fromUtf8("a€") << int(Utf16LE);
    QTest::newRow("utf-16be") << QByteArray("\xFE\xFF\0a\x20\xAC", 6) << QString::fromUtf8("a€")
                              << int(Utf16BE);
    // Plain ASCII is also valid UTF-8, yet without a mark it is reported as Ansi; UTF-8 needs at
    // least one multi-byte sequence to be recognised.
    QTest::newRow("ascii stays ansi") << QByteArray("<p>plain</p>") << "<p>plain</p>" << int(Ansi);
    QTest::newRow("windows-1252") << QByteArray("caf\xE9 \x80") << QString::fromUtf8("café €") << int(Ansi);
    // One valid sequence among invalid bytes is not UTF-8: nothing may become a replacement character.
    QTest::newRow("mixed stays ansi")
        << QByteArray("\xC3\xA9 and \xE9") << QString::fromUtf8("Ã© and é") << int(Ansi);
    // C0 AF has the shape of a two-byte sequence but encodes a slash in more bytes than needed,
    // which UTF-8 forbids. Each byte is therefore read as one Windows-1252 character.
    QTest::newRow("overlong is not utf-8") << QByteArray("\xC0\xAF") << QString::fromUtf8("À¯") << int(Ansi);
    // ED A0 80 would decode to U+D800, half of a surrogate pair and not a character, so it also
    // falls to Windows-1252 as three characters.
    QTest::newRow("surrogate is not utf-8")
        << QByteArray("\xED\xA0\x80") << QStringLiteral("\u00ED\u00A0\u20AC") << int(Ansi);
}

void TestEditorContent::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, encoding);
    const DecodedText decoded = decodeContent(bytes);
    QCOMPARE(decoded.text, text);
    QCOMPARE(int(decoded.encoding), encoding);
}

void TestEditorContent::utf8AfterTheFirstBlock()
{
    // UTF-8 characters only after the first 4,096 bytes: the recheck still finds UTF-8.
    const QByteArray late = QByteArray(5000, 'a') + "\xC3\xA9";
    // The 5,000 letters push the two-byte character past the first block. It decodes to one
    // character, hence 5,001 from 5,002 bytes.
    QCOMPARE(int(decodeContent(late).encoding), int(Utf8));
    QCOMPARE(decodeContent(late).text.size(), 5001);
    // A multi-byte start with a stray 8-bit byte later is Windows-1252 throughout.
    const QByteArray broken = QByteArray("\xC3\xA9") + QByteArray(5000, 'a') + "\xE9";
    const DecodedText decoded = decodeContent(broken);
    QCOMPARE(int(decoded.encoding), int(Ansi));
    QVERIFY(!decoded.text.contains(QChar::ReplacementCharacter));
    // Windows-1252 uses one byte per character, so equal sizes (2 + 5,000 + 1 = 5,003) show that
    // the leading C3 A9 was not joined into one character.
    QCOMPARE(decoded.text.size(), broken.size());
}

void TestEditorContent::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("written");
    QTest::addColumn<bool>("fellBack");
    // Unicode output starts with its byte order mark, here EF BB BF, even if the text is short.
    // The Ansi row has none.
    QTest::newRow("utf-8") << QString::fromUtf8("é") << int(Utf8) << QByteArray("\xEF\xBB\xBF\xC3\xA9")
                           << int(Utf8) << false;
    QTest::newRow("utf-16le") << "a" << int(Utf16LE)
                              << QByteArray("\xFF\xFE"
                                            "a\0",
                                            4)
                              << int(Utf16LE) << false;
    QTest::newRow("utf-16be") << "a" << int(Utf16BE) << QByteArray("\xFE\xFF\0a", 4) << int(Utf16BE) << false;
    QTest::newRow("ansi") << QString::fromUtf8("café €") << int(Ansi) << QByteArray("caf\xE9 \x80")
                          << int(Ansi) << false;
    // Windows-1252 cannot hold the text: UTF-8 is written rather than question marks.
    QTest::newRow("ansi cannot hold it") << QString::fromUtf8("Ωmega") << int(Ansi)
                                         << QByteArray("\xEF\xBB\xBF\xCE\xA9mega") << int(Utf8) << true;
}

void TestEditorContent::encode()
{
    QFETCH(QString, text);
    QFETCH(int, encoding);
    QFETCH(QByteArray, bytes);
    QFETCH(int, written);
    QFETCH(bool, fellBack);
    // The table holds encodings as int, since a value's type must match its column exactly; it is
    // narrowed again for the call.
    const EncodedText encoded = encodeContent(text, quint8(encoding));
    QCOMPARE(encoded.bytes, bytes);
    QCOMPARE(int(encoded.encoding), written);
    QCOMPARE(encoded.fellBackToUtf8, fellBack);
}

void TestEditorContent::roundTrips_data()
{
    QTest::addColumn<int>("encoding");
    QTest::newRow("utf-8") << int(Utf8);
    QTest::newRow("utf-16le") << int(Utf16LE);
    QTest::newRow("utf-16be") << int(Utf16BE);
    QTest::newRow("ansi") << int(Ansi);
}

void TestEditorContent::roundTrips()
{
    QFETCH(int, encoding);
    // The text must fit Windows-1252, or the ansi row would be written as UTF-8 and report another
    // encoding. Its bytes must not form valid UTF-8 either: here E9 is followed by a space, so
    // decoding settles on Ansi.
    const QString text = QStringLiteral("<p>Caf\u00e9 \u20ac 100</p>\n<p>{imagepath}</p>");
    const EncodedText encoded = encodeContent(text, quint8(encoding));
    const DecodedText decoded = decodeContent(encoded.bytes);
    QCOMPARE(decoded.text, text);
    QCOMPARE(int(decoded.encoding), encoding);
}

void TestEditorContent::addresses_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("download");
    QTest::newRow("bare") << "example.com/a"
                          << "example.com/a"
                          << "http://example.com/a";
    QTest::newRow("http") << "http://example.com/a"
                          << "example.com/a"
                          << "http://example.com/a";
    QTest::newRow("http any case") << "HTTP://example.com"
                                   << "example.com"
                                   << "http://example.com";
    // Only http is dropped, because it can be put back by default. Dropping https would turn the
    // address into an http one on download.
    QTest::newRow("https") << "https://example.com/a"
                           << "https://example.com/a"
                           << "https://example.com/a";
    // A scheme inside the address is part of it, never the scheme of the address.
    QTest::newRow("http inside") << "example.com/?u=http://x.example"
                                 << "example.com/?u=http://x.example"
                                 << "http://example.com/?u=http://x.example";
    QTest::newRow("https inside") << "example.com/?u=https://x.example"
                                  << "example.com/?u=https://x.example"
                                  << "http://example.com/?u=https://x.example";
}

void TestEditorContent::addresses()
{
    QFETCH(QString, typed);
    QFETCH(QString, prompt);
    QFETCH(QString, download);
    QCOMPARE(stripLeadingHttp(typed), prompt);
    QCOMPARE(addressForDownload(stripLeadingHttp(typed)), download);
}

void TestEditorContent::tokenUrls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("close");
    QTest::addColumn<QString>("expected");
    // Only the second link changes. In the first the delimiters themselves are percent-encoded, so
    // no token is found and its %20 stays.
    QTest::newRow("encoded in href") << "<a href=\"%7Bfirst%20name%7D\">x</a><a href=\"{first%20name}\">"
                                     << "{"
                                     << "}"
                                     << "<a href=\"%7Bfirst%20name%7D\">x</a><a href=\"{first name}\">";
    QTest::newRow("after =") << "x={a%2Fb}"
                             << "{"
                             << "}"
                             << "x={a/b}";
    // Square brackets have a meaning in regular expressions, so this row fails if the delimiters
    // are not matched literally. It also shows that several tokens in one text are handled.
    QTest::newRow("regex delimiters") << "=[[a%20b]] and =[[c]]"
                                      << "[["
                                      << "]]"
                                      << "=[[a b]] and =[[c]]";
    // A token counts only directly after an equals sign or a quote; here a space comes before it.
    QTest::newRow("not after = or quote") << " {a%20b}"
                                          << "{"
                                          << "}"
                                          << " {a%20b}";
    // The two escapes C3 and A9 form a single character, so the bytes must be gathered before they
    // are decoded as UTF-8.
    QTest::newRow("utf-8 escapes") << "=\"{caf%C3%A9}"
                                   << "{"
                                   << "}" << QString::fromUtf8("=\"{café}");
    QTest::newRow("no delimiters") << "=\"{a%20b}"
                                   << ""
                                   << ""
                                   << "=\"{a%20b}";
    QTest::newRow("across lines not") << "=\"{a\n%20b}"
                                      << "{"
                                      << "}"
                                      << "=\"{a\n%20b}";
}

void TestEditorContent::tokenUrls()
{
    QFETCH(QString, text);
    QFETCH(QString, open);
    QFETCH(QString, close);
    QFETCH(QString, expected);
    QCOMPARE(DecodeTokenURLs(text, open, close), expected);
}

void TestEditorContent::loaders_data()
{
    QTest::addColumn<int>("codePage");
    QTest::addColumn<int>("loader");
    // 1200, 1201 and 65001 are the numbers codePageOfEncoding gives for the Unicode encodings. The
    // last two rows show code pages that go to the 8-bit loader.
    QTest::newRow("1200") << 1200 << int(PreviewLoader::Wide);
    QTest::newRow("1201") << 1201 << int(PreviewLoader::Wide);
    QTest::newRow("12000") << 12000 << int(PreviewLoader::Wide);
    QTest::newRow("12001") << 12001 << int(PreviewLoader::Wide);
    QTest::newRow("65000") << 65000 << int(PreviewLoader::Utf8);
    QTest::newRow("65001") << 65001 << int(PreviewLoader::Utf8);
    QTest::newRow("1252") << 1252 << int(PreviewLoader::Ansi);
    QTest::newRow("28591") << 28591 << int(PreviewLoader::Ansi);
}

void TestEditorContent::loaders()
{
    QFETCH(int, codePage);
    QFETCH(int, loader);
    QCOMPARE(int(loaderForCodePage(codePage)), loader);
}

void TestEditorContent::textPreviewEscapes()
{
    const QString page = textOnlyPreviewHtml(QStringLiteral("Dear <b>you</b> & <script>x()</script>"),
                                             QStringLiteral("utf-8\"><script>"));
    // The charset is escaped as well as the message: its quote becomes &quot;, so it cannot end
    // the content attribute early. The whole page is compared, so any change to the markup shows
    // up here.
    QCOMPARE(page, QStringLiteral(
                       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                       "charset=utf-8&quot;&gt;&lt;script&gt;\"/></head><pre>Dear &lt;b&gt;you&lt;/b&gt; "
                       "&amp; &lt;script&gt;x()&lt;/script&gt;</pre></html>"));
}

void TestEditorContent::counterAndFontSize()
{
    // 160 is the last count with the first colour; 161 already gets the second.
    QCOMPARE(counterColour(160), 0x008000u);
    QCOMPARE(counterColour(161), 0x0000FFu);
    // Entries count from zero and sizes from one, so the size is the entry plus one.
    QCOMPARE(fontSizeForEntry(0), 1);
    QCOMPARE(fontSizeForEntry(8), 9);
    QCOMPARE(codePageOfEncoding(Utf8), 65001);
    QCOMPARE(codePageOfEncoding(Utf16LE), 1200);
    QCOMPARE(codePageOfEncoding(Utf16BE), 1201);
}

// No application object is created, so a test added here cannot rely on one. The include below
// brings in the meta-object code that Q_OBJECT needs for a class declared in a source file.
QTEST_APPLESS_MAIN(TestEditorContent)

#include "tst_editorcontent.moc"
