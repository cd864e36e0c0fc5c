// The list query: from the list manager into the wizard, lists included and excluded, field rows in
// parentheses joined by AND and OR, a run whose count the sandbox's records confirm, the summary as
// the user reads it, and a slow run cancelled.

#include "BusyWindowCloser.h"
#include "JourneyFixture.h"
#include "lists/ItemClicks.h"
#include "support/NamedControl.h"

#include "lists/ListQueryResults.h"
#include "lists/ListsModels.h"
#include "lists/frmListMan.h"
#include "lists/frmListQuery.h"

#include "SandboxQuery.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWindow>

using namespace QVWebServices;

namespace {

constexpr qint32 newsletter = 1; // 250 recipients, in "Newsletters"
constexpr qint32 guests = 2;     // 3 recipients, in "Events"
constexpr qint32 generated = 7;  // 100,000 recipients, in "Generated"
constexpr qint32 emailField = 1, firstNameField = 2, lastNameField = 3;

QTreeWidgetItem *categoryNode(QTreeWidget *tree, qint32 categoryId)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const int image = TfrmListQuery::nodeImage(*it);
        if ((image == TfrmListQuery::ImgCategory || image == TfrmListQuery::ImgCategoryLoaded) &&
            TfrmListQuery::nodeData(*it) == categoryId)
            return *it;
    }
    return nullptr;
}

// The recipients the query must find, worked out from the sandbox's own records: members of the
// included lists, less the members of the excluded one, whose first name is Anna or last name Okafor
// (any case), with an address at example.com.
int expectedCount(qv::sandbox::SandboxState &state)
{
    const auto members = [&](qint32 listId) {
        QSet<qint32> ids;
        for (const auto &row : state.lists[listId].rows)
            ids.insert(row.id);
        return ids;
    };
    QSet<qint32> found = members(newsletter) | members(guests);
    found -= members(generated);
    int count = 0;
    for (qint32 id : std::as_const(found)) {
        const auto *recipient = state.findRecipient(id);
        if (!recipient)
            continue;
        const QString first = recipient->values.value(firstNameField).trimmed().toCaseFolded();
        const QString last = recipient->values.value(lastNameField).trimmed().toCaseFolded();
        const QString email = recipient->values.value(emailField).toCaseFolded();
        if ((first == u"anna" || last == u"okafor") && email.contains(u"example.com"))
            ++count;
    }
    return count;
}

} // namespace

class TestJourneyQuery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void queryFromTheListManager();
};

void TestJourneyQuery::queryFromTheListManager()
{
    JourneyFixture f;
    QVERIFY(f.logInAsDemo());
    if (!JourneyFixture::moduleWindow(2))
        QVERIFY(f.openModule(2));
    auto *manager = qobject_cast<TfrmListMan *>(JourneyFixture::moduleWindow(2));
    QVERIFY(manager);

    // The user picks the newsletter in its category and asks to query it.
    manager->SelectCategory(1, true);
    int item = -1;
    for (int i = 0; i < manager->listsModel()->rowCount(); ++i) {
        if (const auto list = manager->listAtItem(i); list && list->ID == newsletter)
            item = i;
    }
    QVERIFY(item >= 0);
    manager->selectItem(item);

    const int expected = f.sandboxState([](auto &state) { return expectedCount(state); });
    QVERIFY(expected > 0);

    bool drove = false;
    ModalSeam::queueAction([&](QDialog *dialog) {
        auto *w = qobject_cast<TfrmListQuery *>(dialog);
        QVERIFY(w);
        QTreeWidget *tree = namedControl<QTreeWidget>(w, "tvLists");
        QVERIFY(tree);

        // The chosen list comes included. "Change" of the lists (confirmed) leads to the tree, where the
        // guests are included and the generated list excluded (shift), each category opened by a click.
        QVERIFY(w->findListNode(newsletter));
        QCOMPARE(TfrmListQuery::nodeImage(w->findListNode(newsletter)), int(TfrmListQuery::ImgIncluded));
        ModalSeam::queueResult(ModalResult::Yes);
        namedControl<QPushButton>(w, "btnModifyLists")->click();
        QCOMPARE(w->currentPage(), w->page("shtLists"));
        for (const auto &[category, list, shift] :
             {std::tuple{3, guests, false}, std::tuple{5, generated, true}}) {
            QTreeWidgetItem *node = categoryNode(tree, category);
            QVERIFY2(node, qPrintable(QStringLiteral("category %1").arg(category)));
            tree->setCurrentItem(node);
            w->listTreeClick(node, false);
            QTreeWidgetItem *listNode = w->findListNode(list);
            QVERIFY2(listNode, qPrintable(QStringLiteral("list %1").arg(list)));
            tree->setCurrentItem(listNode);
            w->listTreeClick(listNode, shift);
        }
        QCOMPARE(TfrmListQuery::nodeImage(w->findListNode(guests)), int(TfrmListQuery::ImgIncluded));
        QCOMPARE(TfrmListQuery::nodeImage(w->findListNode(generated)), int(TfrmListQuery::ImgExcluded));
        namedControl<QPushButton>(w, "btnNext1")->click();
        QCOMPARE(w->IncludedListIndexes.size(), 2);
        QCOMPARE(w->ExcludedListIndexes.size(), 1);
        const QString listsText = namedControl<QTextEdit>(w, "reLists")->toPlainText();
        QVERIFY2(listsText.contains(QLatin1String("Spring event guests")), qPrintable(listsText));
        QVERIFY2(listsText.contains(QLatin1String("(Excluded)")), qPrintable(listsText));

        // (First Name = Anna OR Last Name = Okafor) AND Email contains example.com
        namedControl<QPushButton>(w, "btnModifyFields")->click();
        QCOMPARE(w->currentPage(), w->page("shtFields"));
        namedControl<QCheckBox>(w, "chkFieldCriteria")->click();
        const auto fillRow = [&](size_t index, const QString &field, const QString &op,
                                 const QString &value) {
            TFieldPanel *row = w->FieldRows.at(index).get();
            chooseText(row->FieldCombo, field);
            chooseText(row->OperatorCombo, op);
            row->ValueEdit1->setText(value);
            return row;
        };
        TFieldPanel *first =
            fillRow(0, QStringLiteral("First Name"), QStringLiteral("equal to"), QStringLiteral("Anna"));
        QTest::mouseClick(first->OpenParen, Qt::LeftButton);
        chooseEntry(first->CombineCombo, 2); // OR: a second row
        QCOMPARE(w->FieldRows.size(), size_t(2));
        TFieldPanel *second =
            fillRow(1, QStringLiteral("Last Name"), QStringLiteral("equal to"), QStringLiteral("Okafor"));
        QTest::mouseClick(second->CloseParen, Qt::LeftButton);
        chooseEntry(second->CombineCombo, 1); // AND: a third row
        QCOMPARE(w->FieldRows.size(), size_t(3));
        fillRow(2, QStringLiteral("Email"), QStringLiteral("contains"), QStringLiteral("example.com"));
        namedControl<QPushButton>(w, "btnNext2")->click();
        QCOMPARE(w->currentPage(), w->page("shtsummary"));

        // The summary reads the rows as text.
        const QString fieldText = namedControl<QTextEdit>(w, "reField")->toPlainText();
        QVERIFY2(fieldText.contains(QLatin1String("Where")), qPrintable(fieldText));
        QVERIFY2(fieldText.contains(QLatin1String("(First Name  equal to 'Anna'   OR")),
                 qPrintable(fieldText));
        QVERIFY2(fieldText.contains(QLatin1String("Last Name  equal to 'Okafor')   AND")),
                 qPrintable(fieldText));
        QVERIFY2(fieldText.contains(QLatin1String("Email  contains 'example.com'")), qPrintable(fieldText));

        // The run: the count the sandbox's records give, and the first page of them.
        namedControl<QPushButton>(w, "btnExecuteQuery")->click();
        QCOMPARE(w->currentPage(), w->page("shtFinal"));
        QCOMPARE(namedControl<QLabel>(w, "lbStatus")->text(),
                 QStringLiteral("Total Results: %1").arg(expected));
        QCOMPARE(w->ResultCount, expected);
        QCOMPARE(w->resultsModel()->rowCount(), std::min(expected, w->RowsPerPage()));

        // A slow run, cancelled with the busy window's close box: the server is told, and the page
        // says so instead of showing the last total.
        f.sandboxState([](auto &state) {
            state.queryDelayMs = 30000;
            return 0;
        });
        // Closed once the sandbox has the query running, so that the cancel cannot overtake it.
        qv::test::closeBusyWindowWhenShown(
            [&f] { return f.sandboxState([](auto &state) { return !state.runningQueries.isEmpty(); }); });
        w->showPage(w->page("shtsummary"));
        QElapsedTimer timer;
        timer.start();
        namedControl<QPushButton>(w, "btnExecuteQuery")->click();
        QVERIFY2(timer.elapsed() < 15000, "the cancel did not stop the run");
        QCOMPARE(namedControl<QLabel>(w, "lbStatus")->text(), QStringLiteral("Query Cancelled"));
        QCOMPARE(w->resultsModel()->rowCount(), 0);
        f.sandboxState([](auto &state) {
            state.queryDelayMs = 0;
            return 0;
        });
        drove = true;
        dialog->reject();
    });
    manager->btnQuerylistClick();
    QVERIFY(drove);
    QCOMPARE(JourneyFixture::unansweredDialogs(), 0);
}

QV_JOURNEY_MAIN(TestJourneyQuery)
#include "tst_journey_query.moc"
