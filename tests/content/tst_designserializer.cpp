/*
 * Checks that serializeDesignHtml() writes a whole page back as a page and a selection without
 * page tags around it. Each data row holds the input, the parts the result must contain and the
 * parts it must lack. A single test body serves both rows and searches without regard to case, so
 * tag case does not matter.
 */
#include "content/DesignSerializer.h"

#include <QTest>

class TestDesignSerializer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pageAndFragment_data();
    void pageAndFragment();
};

void TestDesignSerializer::pageAndFragment_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("contains");
    QTest::addColumn<QStringList>("lacks");

    // What the engine gives back for a page: our serializer writes it, quotes escaped, "&" kept.
    QTest::newRow("page") << QStringLiteral("<html><head><title>T</title></head><body><p title='say \"hi\"'>a &amp; b</p>"
                                            "<script>if (a < b) go();</script></body></html>")
                          << QStringList{QStringLiteral("title=\"say &quot;hi&quot;\""),
                                         QStringLiteral("if (a < b) go();"), QStringLiteral("<body")}
                          << QStringList{};
    // A selection is body content: no page around it.
    QTest::newRow("fragment") << QStringLiteral("<b>bold</b> and <i>it</i>")
                              << QStringList{QStringLiteral("<b>bold</b>"), QStringLiteral("<i>it</i>")}
                              << QStringList{QStringLiteral("<html"), QStringLiteral("<body")};
}

void TestDesignSerializer::pageAndFragment()
{
    QFETCH(QString, html);
    QFETCH(QStringList, contains);
    QFETCH(QStringList, lacks);
    const QString text = serializeDesignHtml(html);
    // Looks for parts, not the whole text, so other differences in the output are allowed.
    for (const QString &part : contains)
        QVERIFY2(text.contains(part, Qt::CaseInsensitive), qPrintable(text));
    // The page row has an empty list here, so nothing is checked for it.
    for (const QString &part : lacks)
        QVERIFY2(!text.contains(part, Qt::CaseInsensitive), qPrintable(text));
}

QTEST_GUILESS_MAIN(TestDesignSerializer)
#include "tst_designserializer.moc"
