#include "RecipientsFixture.h"

#include "sending/setup/StoredSetup.h"
#include "sending/wizard/InboundItemDelegate.h"
#include "sending/wizard/SendRecipients.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using namespace QVWebServices;
using namespace recipientsfixture;
using sendwizard::NextStop;
using sendwizard::SendRecipients;

namespace {

const QString A = QStringLiteral("news@acme.example");
const QString B = QStringLiteral("help@acme.example");
const QString C = QStringLiteral("sales@acme.example");

QStringList commands()
{
    return {QStringLiteral("--"), QStringLiteral("Manage Inbound"),
            QStringLiteral("Manual Entry(*Warning*)")};
}

} // namespace

// The value combo of a from or reply-to row: the client's addresses, then the commands.
class TestReplyToRows : public QObject
{
    Q_OBJECT

private:
    std::shared_ptr<FakeRecipientsServer> m_server;
    std::unique_ptr<SendRecipients> m_page;

    // Rows: a string variable, then a reply-to variable whose stored value is given.
    SendRecipients &page(const QString &stored = {}, QVVariableType type = QVVariableType::QVVT_REPLYTO)
    {
        auto reply = variable(4, QStringLiteral("ReplyTo"), type);
        reply->DefaultValue->Value = stored;
        m_page = std::make_unique<SendRecipients>(m_server);
        m_page->buildRows({variable(1, QStringLiteral("Greeting"), QVVariableType::QVVT_STRING), reply});
        return *m_page;
    }

private Q_SLOTS:
    void init()
    {
        Session().reset();
        m_server = std::make_shared<FakeRecipientsServer>();
        m_server->inbound = {inboundAddress(11, A), inboundAddress(12, B), inboundAddress(13, C)};
        m_server->inboundDefault = 12;
    }

    // Which address a filled row shows, and in which style.
    void fill_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<qint32>("defaultId");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("list");
        QTest::newRow("server default") << QString() << 12 << B << true;
        QTest::newRow("stored wins over default") << C << 12 << C << true;
        QTest::newRow("stored but not listed") << QStringLiteral("me@elsewhere.example") << 12
                                               << QStringLiteral("me@elsewhere.example") << false;
        // Compared exactly, with case.
        QTest::newRow("stored in other case")
            << QStringLiteral("NEWS@acme.example") << -1 << QStringLiteral("NEWS@acme.example") << false;
        QTest::newRow("no default, nothing stored") << QString() << -1 << QString() << true;
        QTest::newRow("default not listed") << QString() << 99 << QString() << true;
    }
    void fill()
    {
        QFETCH(QString, stored);
        QFETCH(qint32, defaultId);
        QFETCH(QString, text);
        QFETCH(bool, list);
        m_server->inboundDefault = defaultId;
        SendRecipients &p = page(stored);
        p.Rows.at(1).inboundList = true; // as the setup load makes it
        QCOMPARE(p.FillInboundAddresses(1), defaultId);
        QCOMPARE(p.Rows.at(1).valueItems, QStringList({A, B, C}) + commands());
        QCOMPARE(p.Rows.at(1).valueText, text);
        QCOMPARE(p.Rows.at(1).inboundList, list);
        QCOMPARE(p.InboundAddresses.size(), 3);
    }

    // A fault of the fetch leaves the row's items as they were.
    void fillFault()
    {
        SendRecipients &p = page();
        p.FillInboundAddresses(1);
        m_server->inboundFails = true;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, p.FillInboundAddresses(1));
        QCOMPARE(p.Rows.at(1).valueItems.size(), 6);
        QCOMPARE(p.Rows.at(1).valueText, B);
    }

    // Choices in the combo, one after the other, and what the row's value becomes.
    void choices()
    {
        SendRecipients &p = page();
        p.FillInboundAddresses(1);
        auto &row = p.Rows.at(1);

        QVERIFY(p.inboundChosen(1, QStringLiteral("--"), {}).isEmpty());
        QCOMPARE(row.valueText, A);
        QCOMPARE(row.VarValue->Value, A);

        p.inboundChosen(1, SendRecipients::manualEntryItem(), {});
        QVERIFY(!row.inboundList);
        QVERIFY(row.valueText.isEmpty());
        QVERIFY(row.VarValue->Value.isEmpty());

        p.inboundChosen(1, QStringLiteral("me@elsewhere.example"), {});
        QVERIFY(!row.inboundList);
        QCOMPARE(row.VarValue->Value, QStringLiteral("me@elsewhere.example"));
        QVERIFY(p.typedAddress(1));

        // A listed address, chosen or typed, makes the combo the list again.
        p.inboundChosen(1, C, {});
        QVERIFY(row.inboundList);
        QCOMPARE(row.VarValue->Value, C);
        QVERIFY(!p.typedAddress(1));
        // Commands never become values.
        QCOMPARE(row.ValueHistory, (QStringList{A, QStringLiteral("me@elsewhere.example"), C}));
        p.rebuildHistory(1);
        QCOMPARE(row.ValueHistory, (QStringList{C, A, B}));
    }

    // With no address at all, the separator stands first: choosing it chooses nothing.
    void separatorWithoutAddresses()
    {
        m_server->inbound.clear();
        SendRecipients &p = page();
        p.FillInboundAddresses(1);
        QCOMPARE(p.Rows.at(1).valueItems, commands());
        p.inboundChosen(1, QStringLiteral("--"), {});
        QVERIFY(p.Rows.at(1).valueText.isEmpty());
        QVERIFY(p.Rows.at(1).VarValue->Value.isEmpty());
    }

    // Manage: the manager runs, then the row holds the addresses as the server now has them, with its
    // value selected again while it is still among them.
    void manageRefills()
    {
        SendRecipients &p = page(C);
        p.FillInboundAddresses(1);
        int opened = 0;
        const auto manage = [&] {
            ++opened;
            m_server->inbound.removeAt(0);
            m_server->inbound.append(inboundAddress(14, QStringLiteral("new@acme.example")));
        };
        p.inboundChosen(1, SendRecipients::manageItem(), manage);
        QCOMPARE(opened, 1);
        QCOMPARE(p.Rows.at(1).valueItems,
                 QStringList({B, C, QStringLiteral("new@acme.example")}) + commands());
        QCOMPARE(p.Rows.at(1).valueText, C);
        QCOMPARE(p.Rows.at(1).VarValue->Value, C);

        // The value is gone from the server: the default is shown, but the stored value stays typed.
        const auto drop = [&] { m_server->inbound.removeAt(1); };
        p.inboundChosen(1, SendRecipients::manageItem(), drop);
        QCOMPARE(p.Rows.at(1).valueText, C);
        QVERIFY(!p.Rows.at(1).inboundList);
        QCOMPARE(m_server->count(QStringLiteral("GetInboundAddresses")), 3);
    }

    // A typed text with the setup's tags is refused and changes nothing.
    void taggedTextRefused()
    {
        SendRecipients &p = page();
        p.FillInboundAddresses(1);
        QVERIFY(!p.inboundChosen(1, QStringLiteral("a<defvalue>@x.example"), {}).isEmpty());
        QCOMPARE(p.Rows.at(1).valueText, B);
    }

    // Next in list mode asks once per row showing a typed address; a refusal stops it silently.
    void typedAddressWarning_data()
    {
        QTest::addColumn<bool>("lists");
        QTest::addColumn<bool>("mapped");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("asks");
        QTest::newRow("typed, lists") << true << false << "me@elsewhere.example" << true;
        QTest::newRow("typed, single recipient") << false << false << "me@elsewhere.example" << false;
        QTest::newRow("listed, lists") << true << false << B << false;
        QTest::newRow("typed, mapped to a field") << true << true << "me@elsewhere.example" << false;
    }
    void typedAddressWarning()
    {
        QFETCH(bool, lists);
        QFETCH(bool, mapped);
        QFETCH(QString, text);
        QFETCH(bool, asks);
        for (const QVVariableType type : {QVVariableType::QVVT_REPLYTO, QVVariableType::QVVT_FROMEMAIL}) {
            SendRecipients &p = page({}, type);
            p.SendToLists = lists;
            p.FillInboundAddresses(1);
            p.inboundChosen(1, text, {});
            p.Rows.at(1).Mapped = mapped;
            p.Rows.at(1).MapItemIndex = mapped ? 1 : -1;
            QList<int> asked;
            ArrayOfQVVariableMap mappings;
            NextStop stop = p.buildVariableMappings(mappings, [&](int row) {
                asked.append(row);
                return false;
            });
            QCOMPARE(asked, asks ? QList<int>{1} : QList<int>{});
            if (asks) {
                QVERIFY(stop);
                QVERIFY(stop.text.isEmpty());
                QVERIFY(mappings.isEmpty());
                stop = p.buildVariableMappings(mappings, [](int) { return true; });
            }
            QVERIFY(!stop);
            QCOMPARE(mappings.size(), 2);
        }
    }

    // A load fills the reply-to row from the server; with no address there, it can only be typed.
    void loadFillsReplyRow()
    {
        QTemporaryDir folder;
        const SendRecipients::SetupPlace place{
            folder.path(), QStringLiteral("Acme"), QStringLiteral("Spring"), {}};
        SendRecipients &p = page(A);
        p.applySetup(*sendsetup::StoredSetup::empty(), place);
        QCOMPARE(p.ReplyRow, 1);
        QCOMPARE(p.DefaultReplyID, 12);
        QVERIFY(p.Rows.at(1).inboundList);
        QCOMPARE(p.Rows.at(1).valueText, A);
        QVERIFY(!p.needsDefaultReplyTo());

        m_server->inboundDefault = -1;
        p.applySetup(*sendsetup::StoredSetup::empty(), place);
        QVERIFY(p.needsDefaultReplyTo());

        m_server->inbound.clear();
        page().applySetup(*sendsetup::StoredSetup::empty(), place);
        QVERIFY(!m_page->Rows.at(1).inboundList);
        QVERIFY(!m_page->needsDefaultReplyTo());

        // Without a reply-to row the server is not asked.
        m_server->clearCalls();
        m_page = std::make_unique<SendRecipients>(m_server);
        m_page->buildRows({variable(1, QStringLiteral("Greeting"), QVVariableType::QVVT_STRING)});
        m_page->applySetup(*sendsetup::StoredSetup::empty(), place);
        QCOMPARE(m_server->count(QStringLiteral("GetInboundAddresses")), 0);
        QCOMPARE(m_page->DefaultReplyID, 0);
    }

    // Items drawn: the separator a line only, commands bold without a picture, addresses with one,
    // long texts cut with an ellipsis.
    void drawing()
    {
        QPalette palette;
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        QFont font;
        const QRect rect(0, 0, 160, 18);
        const auto draw = [&](const QString &text) {
            QImage image(rect.size(), QImage::Format_RGB32);
            image.fill(Qt::red);
            QPainter painter(&image);
            DrawInboundItem(&painter, text, rect, false, palette, font);
            painter.end();
            return image;
        };
        const auto inkIn = [](const QImage &image, const QRect &area) {
            int n = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x)
                    n += image.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
            }
            return n;
        };
        const QRect picture(5, 0, 18, 18);
        const QRect textArea(26, 0, 134, 18);

        const QImage separator = draw(QStringLiteral("--"));
        QCOMPARE(inkIn(separator, QRect(0, 8, 160, 1)), 160);
        QCOMPARE(inkIn(separator, QRect(0, 0, 160, 8)) + inkIn(separator, QRect(0, 9, 160, 9)), 0);

        const QImage command = draw(QStringLiteral("Manage Inbound"));
        QCOMPARE(inkIn(command, picture), 0);
        QVERIFY(inkIn(command, textArea) > 0);
        // Bold: more ink than the same text drawn plain in the same place.
        QImage plain(rect.size(), QImage::Format_RGB32);
        plain.fill(Qt::white);
        {
            QPainter painter(&plain);
            QFont normal = font;
            normal.setBold(false);
            painter.setFont(normal);
            painter.setPen(Qt::black);
            painter.drawText(textArea, int(Qt::AlignLeft | Qt::AlignVCenter),
                             QStringLiteral("Manage Inbound"));
        }
        QVERIFY(inkIn(command, textArea) > inkIn(plain, textArea));

        const QImage address = draw(A);
        QVERIFY(inkIn(address, picture) > 0);

        // A text too long for the item is cut: nothing is drawn into the last pixels.
        const QImage longAddress = draw(QString(60, u'W') + QStringLiteral("@acme.example"));
        QVERIFY(inkIn(longAddress, textArea) > 0);
        QCOMPARE(inkIn(longAddress, QRect(158, 0, 2, 18)), 0);
    }
};

QTEST_MAIN(TestReplyToRows)
#include "tst_replytorows.moc"
