// The list query: from the list manager into the wizard, lists included and excluded, field rows in
// parentheses joined by OR and AND on data where the grouping changes the count, a run whose count
// the sandbox's records confirm, the summary as the user reads it, a slow run cancelled, and Escape
// asking before it throws the rows away. Everything is clicked and typed as a user does.

#include "BusyWindowCloser.h"
#include "JourneyFixture.h"
#include "lists/ItemClicks.h"
#include "support/NamedControl.h"

#include "lists/manager/ListsModels.h"
#include "lists/manager/frmListMan.h"
#include "lists/query/frmListQuery.h"
#include "lists/results/ListQueryResults.h"

#include "SandboxQuery.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStandardItem>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWindow>

using namespace QVWebServices;

namespace {

constexpr qint32 newsletter = 1; // 250 recipients, in "Newsletters"
constexpr qint32 guests = 2;     // 3 recipients, in "Events"
constexpr qint32 generated = 7;  // 100,000 recipients, in "Generated"
constexpr qint32 firstNameField = 2, lastNameField = 3, cityField = 4;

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

// The recipients of the included lists, less the members of the excluded one, for which the rows'
// three conditions give true, worked out from the sandbox's own records: A is Last Name = Okafor,
// B is First Name = Anna, C is City = Oslo (text compared in any case).
template <class Grouping> int countOf(qv::sandbox::SandboxState &state, Grouping grouping)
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
        const auto is = [recipient](qint32 field, QStringView text) {
            return recipient->values.value(field).trimmed().toCaseFolded() == text;
        };
        if (grouping(is(lastNameField, u"okafor"), is(firstNameField, u"anna"), is(cityField, u"oslo")))
            ++count;
    }
    return count;
}

// The wizard's tree clicked as the mouse clicks it, shift held for "exclude".
void clickNode(QTreeWidget *tree, QTreeWidgetItem *node, Qt::KeyboardModifiers modifiers = {})
{
    tree->scrollToItem(node);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, modifiers, tree->visualItemRect(node).center());
}

void typeInto(QLineEdit *edit, const QString &text)
{
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClicks(edit, text);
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

    // The user clicks the newsletter in its category.
    const QStandardItem *category = nodeWithText(manager->treeModel(), QStringLiteral("Newsletters"));
    QVERIFY(category);
    clickItem(manager->tvCategories(), category->index());
    int item = -1;
    for (int i = 0; i < manager->listsModel()->rowCount(); ++i) {
        if (const auto list = manager->listAtItem(i); list && list->ID == newsletter)
            item = i;
    }
    QVERIFY(item >= 0);
    clickItem(manager->lvLists(), manager->listsModel()->index(item, 1));
    QCOMPARE(manager->listAtItem(manager->lvLists()->currentIndex().row())->ID, newsletter);

    // The rows' grouping, (A OR B) AND C, against the other reading, A OR (B AND C): the data make
    // them differ, so the count tells whether the parentheses reached the server.
    const int expected = f.sandboxState(
        [](auto &state) { return countOf(state, [](bool a, bool b, bool c) { return (a || b) && c; }); });
    const int otherReading = f.sandboxState(
        [](auto &state) { return countOf(state, [](bool a, bool b, bool c) { return a || (b && c); }); });
    QVERIFY(expected > 0);
    QVERIFY2(expected != otherReading, "the data do not tell the groupings apart");

    bool drove = false;
    ModalSeam::queueAction([&](QDialog *dialog) {
        auto *w = qobject_cast<TfrmListQuery *>(dialog);
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const auto child = [w](auto *type, const char *name) {
            return w->findChild<std::remove_pointer_t<decltype(type)> *>(QString::fromLatin1(name));
        };
        const auto clickButton = [&](const char *name) {
            QPushButton *button = child((QPushButton *)nullptr, name);
            QVERIFY2(button, name);
            QVERIFY2(button->isVisible() && button->isEnabled(), name);
            QTest::mouseClick(button, Qt::LeftButton);
        };
        QTreeWidget *tree = child((QTreeWidget *)nullptr, "tvLists");
        QVERIFY(tree);

        // The chosen list comes included. "Change" of the lists (confirmed) leads to the tree, where the
        // guests are included and the generated list excluded (shift), each category opened by a click.
        QVERIFY(w->findListNode(newsletter));
        QCOMPARE(TfrmListQuery::nodeImage(w->findListNode(newsletter)), int(TfrmListQuery::ImgIncluded));
        ModalSeam::queueResult(ModalResult::Yes);
        clickButton("btnModifyLists");
        QCOMPARE(w->currentPage(), w->page("shtLists"));
        for (const auto &[category, list, shift] :
             {std::tuple{3, guests, false}, std::tuple{5, generated, true}}) {
            QTreeWidgetItem *node = categoryNode(tree, category);
            QVERIFY2(node, qPrintable(QStringLiteral("category %1").arg(category)));
            clickNode(tree, node);
            QTreeWidgetItem *listNode = w->findListNode(list);
            QVERIFY2(listNode, qPrintable(QStringLiteral("list %1").arg(list)));
            clickNode(tree, listNode, shift ? Qt::ShiftModifier : Qt::NoModifier);
        }
        QCOMPARE(TfrmListQuery::nodeImage(w->findListNode(guests)), int(TfrmListQuery::ImgIncluded));
        QCOMPARE(TfrmListQuery::nodeImage(w->findListNode(generated)), int(TfrmListQuery::ImgExcluded));
        clickButton("btnNext1");
        QCOMPARE(w->IncludedListIndexes.size(), 2);
        QCOMPARE(w->ExcludedListIndexes.size(), 1);
        const QString listsText = namedControl<QTextEdit>(w, "reLists")->toPlainText();
        QVERIFY2(listsText.contains(QLatin1String("Spring event guests")), qPrintable(listsText));
        QVERIFY2(listsText.contains(QLatin1String("(Excluded)")), qPrintable(listsText));

        // (Last Name = Okafor OR First Name = Anna) AND City = Oslo
        clickButton("btnModifyFields");
        QCOMPARE(w->currentPage(), w->page("shtFields"));
        clickCheck(child((QCheckBox *)nullptr, "chkFieldCriteria"));
        const auto fillRow = [&](size_t index, const QString &field, const QString &op,
                                 const QString &value) -> TFieldPanel * {
            if (index >= w->FieldRows.size())
                return nullptr;
            TFieldPanel *row = w->FieldRows.at(index).get();
            if (!clickText(row->FieldCombo, field) || !clickText(row->OperatorCombo, op))
                return nullptr;
            typeInto(row->ValueEdit1, value);
            return row;
        };
        TFieldPanel *first =
            fillRow(0, QStringLiteral("Last Name"), QStringLiteral("equal to"), QStringLiteral("Okafor"));
        QVERIFY(first);
        QTest::mouseClick(first->OpenParen, Qt::LeftButton);
        QVERIFY(clickEntry(first->CombineCombo, 2)); // OR: a second row
        QCOMPARE(w->FieldRows.size(), size_t(2));
        TFieldPanel *second =
            fillRow(1, QStringLiteral("First Name"), QStringLiteral("equal to"), QStringLiteral("Anna"));
        QVERIFY(second);
        QTest::mouseClick(second->CloseParen, Qt::LeftButton);
        QVERIFY(clickEntry(second->CombineCombo, 1)); // AND: a third row
        QCOMPARE(w->FieldRows.size(), size_t(3));
        QVERIFY(fillRow(2, QStringLiteral("City"), QStringLiteral("equal to"), QStringLiteral("Oslo")));
        clickButton("btnNext2");
        QCOMPARE(w->currentPage(), w->page("shtsummary"));

        // The summary reads the rows as text.
        const QString fieldText = namedControl<QTextEdit>(w, "reField")->toPlainText();
        QVERIFY2(fieldText.contains(QLatin1String("Where")), qPrintable(fieldText));
        QVERIFY2(fieldText.contains(QLatin1String("(Last Name  equal to 'Okafor'   OR")),
                 qPrintable(fieldText));
        QVERIFY2(fieldText.contains(QLatin1String("First Name  equal to 'Anna')   AND")),
                 qPrintable(fieldText));
        QVERIFY2(fieldText.contains(QLatin1String("City  equal to 'Oslo'")), qPrintable(fieldText));

        // The run: the count the sandbox's records give for the rows' grouping, and the first page.
        clickButton("btnExecuteQuery");
        QCOMPARE(w->currentPage(), w->page("shtFinal"));
        QCOMPARE(namedControl<QLabel>(w, "lbStatus")->text(),
                 QStringLiteral("Total Results: %1").arg(expected));
        QCOMPARE(w->Paging.ResultCount, expected);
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
        clickButton("xp"); // "Done": back to the summary
        QCOMPARE(w->currentPage(), w->page("shtsummary"));
        QElapsedTimer timer;
        timer.start();
        clickButton("btnExecuteQuery");
        QVERIFY2(timer.elapsed() < 15000, "the cancel did not stop the run");
        QCOMPARE(namedControl<QLabel>(w, "lbStatus")->text(), QStringLiteral("Query Cancelled"));
        QCOMPARE(w->resultsModel()->rowCount(), 0);
        f.sandboxState([](auto &state) {
            state.queryDelayMs = 0;
            return 0;
        });
        drove = true;

        // Escape with the rows entered asks first; Yes closes the wizard.
        const qsizetype shown = ModalSeam::shownCount();
        ModalSeam::queueResult(ModalResult::Yes);
        QTest::keyClick(w, Qt::Key_Escape);
        QCOMPARE(ModalSeam::shownCount(), shown + 1);
        QVERIFY2(ModalSeam::lastShown().text.contains(QLatin1String("criteria and results will be lost")),
                 qPrintable(ModalSeam::lastShown().text));
        if (dialog->isVisible()) {
            dialog->done(QDialog::Rejected);
            QFAIL("Escape left the wizard open");
        }
    });
    auto *query = manager->findChild<QAbstractButton *>(QStringLiteral("btnQuerylist"));
    QVERIFY(query && query->isEnabled());
    QTest::mouseClick(query, Qt::LeftButton);
    QVERIFY(drove);
    QCOMPARE(JourneyFixture::unansweredDialogs(), 0);
}

QV_JOURNEY_MAIN(TestJourneyQuery)
#include "tst_journey_query.moc"
