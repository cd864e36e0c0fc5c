/*
 * Lets the user pick report columns: actions, counted in total or uniquely, and formula columns.
 * FormShow has both lists fetched into the session, and the two Fill methods turn them into trees.
 * A press on a child node flips its state and rebuilds the matching pick list in the session,
 * QTSelectedActions or QTSelectedColumnIDs. btndoneClick later reads those pick lists, not the
 * trees, and merges them into the ColumnList that the caller passed by reference. That list has to
 * outlive the dialog, and the caller empties both pick lists before opening it.
 */
#include "reports/quicktotals/frmQTSelectColumns.h"

#include "reports/quicktotals/DialogParts.h"
#include "reports/quicktotals/QuickTotalsLogic.h"
#include "reports/quicktotals/frmComplexColumn.h"

#include "server/QVUtils.h"
#include "server/WsReporting.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/frmShowQVMessage.h"

#include <QHBoxLayout>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace QVWebServices;

namespace {

// A child carries the action or formula column ID; its state is 2/3 for a total count or a formula
// column (unchecked/checked) and 4/5 for a unique count. Roots have state 1.
constexpr int IdRole = Qt::UserRole;
constexpr int StateRole = Qt::UserRole + 1;

QString phrase(const char *key, const char *text)
{
    return TranslatePhrase("frmQTSelectColumns", key, QString::fromLatin1(text));
}

// With no check state set, Qt draws no check box on a root. State 1 also makes toggleNode and the
// rebuild methods pass over it.
QTreeWidgetItem *root(QTreeWidget *tree, const QString &text)
{
    auto *item = new QTreeWidgetItem(tree);
    item->setText(0, text);
    item->setData(0, StateRole, 1);
    return item;
}

// Sets the stored state and the check mark together. The rebuild methods read just the stored
// number, so code that changes a node should come through here.
void setState(QTreeWidgetItem *item, int state)
{
    item->setData(0, StateRole, state);
    item->setCheckState(0, state == 3 || state == 5 ? Qt::Checked : Qt::Unchecked);
}

QTreeWidgetItem *child(QTreeWidgetItem *parent, const QString &text, qint32 id, int state)
{
    auto *item = new QTreeWidgetItem(parent);
    item->setText(0, text);
    item->setData(0, IdRole, id);
    setState(item, state);
    return item;
}

QTreeWidget *makeTree(QWidget *parent, const char *name)
{
    auto *tree = namedChild<QTreeWidget>(parent, name);
    tree->setHeaderHidden(true);
    setControlTag(tree, NoTranslateTag);
    return tree;
}

// Searches the session's present list on each call, so it finds the new definition after a
// refetch. An ID that is not in the list gives null.
std::shared_ptr<QVSummaryColumn> summaryColumn(qint32 id)
{
    for (const auto &column : Session().SummaryColumns) {
        if (column && column->ID == id)
            return column;
    }
    return nullptr;
}

} // namespace

// Builds and connects the controls only; the trees stay empty until FormShow has run.
TfrmQTSelectColumns::TfrmQTSelectColumns(QWidget *owner, ColumnList &columns)
    : QDialog(owner), m_columns(columns)
{
    setObjectName(QStringLiteral("frmQTSelectColumns"));
    setWindowTitle(QStringLiteral("Column Selection"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(plainLabel(this, "Label1", QStringLiteral("Select Event(s)")));
    m_tvActions = makeTree(this, "tvActions");
    layout->addWidget(m_tvActions);
    layout->addWidget(plainLabel(this, "Label2", QStringLiteral("Select Ratio(s) / Complex Column(s)")));
    m_tvComplex = makeTree(this, "tvComplex");
    layout->addWidget(m_tvComplex);
    auto *buttons = new QHBoxLayout;
    m_SpeedButton3 =
        namedButton(this, "SpeedButton3", QStringLiteral("New"), QStringLiteral("Create New Ratio"));
    m_SpeedButton4 =
        namedButton(this, "SpeedButton4", QStringLiteral("Edit"), QStringLiteral("Edit Selected Ratio"));
    m_SpeedButton2 =
        namedButton(this, "SpeedButton2", QStringLiteral("Remove"), QStringLiteral("Remove Selected Ratio"));
    m_btndone = namedButton(this, "btndone", QStringLiteral("&Done"));
    buttons->addWidget(m_SpeedButton3);
    buttons->addWidget(m_SpeedButton4);
    buttons->addWidget(m_SpeedButton2);
    buttons->addStretch();
    buttons->addWidget(m_btndone);
    layout->addLayout(buttons);

    for (QTreeWidget *tree : {m_tvActions, m_tvComplex}) {
        // A click on a node's expand arrow gives no press, so only clicks on the nodes arrive here.
        connect(tree, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem *item) { toggleNode(item); });
    }
    connect(m_SpeedButton3, &QPushButton::clicked, this,
            [this] { guarded([this] { SpeedButton3Click(); }); });
    connect(m_SpeedButton4, &QPushButton::clicked, this,
            [this] { guarded([this] { SpeedButton4Click(); }); });
    connect(m_SpeedButton2, &QPushButton::clicked, this,
            [this] { guarded([this] { SpeedButton2Click(); }); });
    connect(m_btndone, &QPushButton::clicked, this, &TfrmQTSelectColumns::btndoneClick);
    resize(360, 520);
}

void TfrmQTSelectColumns::setVisible(bool visible)
{
    showThenRunShowHandler(this, visible, centreOnOwner, [this] { FormShow(); });
}

void TfrmQTSelectColumns::FormShow()
{
    TranslateControl(this);
    setWindowTitle(phrase("frmstitle", "Column Selection"));
    applyDialogSkin(this, nullptr, nullptr);
    // Both fetches have to come before the Fill methods, which read nothing but the session.
    WsGetReportCreativeEvents();
    WsGetCreativeSummaryColumns();
    FillActions();
    FillComplexColumns();
}

// Puts an action under two of the six roots, once for its total count and once for its unique
// count. With no creatives selected the tree stays empty.
void TfrmQTSelectColumns::FillActions()
{
    m_tvActions->clear();
    const QVSession &s = Session();
    if (s.ReportCreativeIDs.isEmpty())
        return;
    const QString unique = QStringLiteral(" (") + phrase("frmstring3", "Unique") + QStringLiteral(")");
    const QString system = phrase("frmstring4", "System");
    const QString user = phrase("frmstring5", "User Defined");
    const QString created = phrase("frmstring6", "System Created");
    const std::pair<QString, int> roots[] = {{system, 2},        {system + unique, 4}, {user, 2},
                                             {user + unique, 4}, {created, 2},         {created + unique, 4}};
    // The roots come in pairs, so r / 2 is the kind of action and the second root of a pair is the
    // unique one. For r = 3 the kind is 3 / 2 = 1, user defined, and the children start in state
    // 4, an unchecked unique count.
    for (int r = 0; r < 6; ++r) {
        QTreeWidgetItem *node = root(m_tvActions, roots[r].first);
        for (const auto &action : s.ReportCreativeEvents) {
            if (!action)
                continue;
            // System is tested first, so it decides for an action that has both flags set.
            const int kind = action->System ? 0 : action->UserDefined ? 1 : 2;
            if (kind != r / 2)
                continue;
            child(node, kind == 0 ? TranslateText(action->Name) : action->Name, action->ID, roots[r].second);
        }
    }
    m_tvActions->setCurrentItem(m_tvActions->topLevelItem(0));
}

// Runs again after a formula column was created, edited or removed. The new nodes take their check
// marks from QTSelectedColumnIDs, so the picks made so far survive the rebuild.
void TfrmQTSelectColumns::FillComplexColumns()
{
    m_tvComplex->clear();
    const QVSession &s = Session();
    if (s.ReportCreativeIDs.isEmpty())
        return;
    QTreeWidgetItem *global = root(m_tvComplex, phrase("frmstring7", "Global Ratios") +
                                                    QStringLiteral(" / ") + phrase("frmstring8", "Complex"));
    QTreeWidgetItem *user = root(m_tvComplex, phrase("frmstring9", "User Defined Ratios") +
                                                  QStringLiteral(" / ") + phrase("frmstring10", "Columns"));
    const QSet<qint32> checked(s.QTSelectedColumnIDs.begin(), s.QTSelectedColumnIDs.end());
    for (const auto &column : s.SummaryColumns) {
        if (!column)
            continue;
        QTreeWidgetItem *parent = column->System ? global : user;
        const bool on = checked.contains(column->ID);
        child(parent, column->System ? TranslateText(column->Name) : column->Name, column->ID, on ? 3 : 2);
        if (on)
            parent->setExpanded(true);
    }
    m_tvComplex->setCurrentItem(m_tvComplex->topLevelItem(0));
}

// Null and roots are ignored. After a flip the whole pick list is rebuilt instead of patched, so
// its order follows the tree and not the order of the clicks.
void TfrmQTSelectColumns::toggleNode(QTreeWidgetItem *item)
{
    if (!item || !item->parent())
        return;
    // Indexed by the present state: 2 and 3 swap, and so do 4 and 5, so a unique count at 4
    // becomes 5 and remains a unique count. The range check below keeps the index inside the
    // table.
    static const int toggled[] = {0, 1, 3, 2, 5, 4};
    const int state = item->data(0, StateRole).toInt();
    if (state < 2 || state > 5)
        return;
    setState(item, toggled[state]);
    if (item->treeWidget() == m_tvActions)
        rebuildSelectedActions();
    else
        rebuildSelectedColumns();
}

// An action checked under both of its roots gives two entries with the same ActionID, told apart
// by Unique.
void TfrmQTSelectColumns::rebuildSelectedActions()
{
    QVSession &s = Session();
    s.QTSelectedActions.clear();
    for (QTreeWidgetItemIterator it(m_tvActions); *it; ++it) {
        const int state = (*it)->data(0, StateRole).toInt();
        if (state != 3 && state != 5)
            continue;
        TSelectedAction selected;
        selected.ActionID = (*it)->data(0, IdRole).toInt();
        selected.Unique = state == 5;
        // The action is kept beside its ID because btndoneClick takes the column's name from it.
        for (const auto &action : s.ReportCreativeEvents) {
            if (action && action->ID == selected.ActionID)
                selected.Action = action;
        }
        s.QTSelectedActions.append(selected);
    }
}

void TfrmQTSelectColumns::rebuildSelectedColumns()
{
    QVSession &s = Session();
    s.QTSelectedColumnIDs.clear();
    for (QTreeWidgetItemIterator it(m_tvComplex); *it; ++it) {
        if ((*it)->parent() && (*it)->data(0, StateRole).toInt() == 3)
            s.QTSelectedColumnIDs.append((*it)->data(0, IdRole).toInt());
    }
}

// Creating and editing share this path. The columns are fetched again whatever the editor's result
// was, so the tree shows the server's present list.
void TfrmQTSelectColumns::showEditor(bool editMode, qint32 columnId)
{
    TfrmComplexColumn editor(this);
    editor.EditMode = editMode;
    editor.EditedColumn = editMode ? summaryColumn(columnId) : nullptr;
    execModal(&editor);
    WsGetCreativeSummaryColumns();
    FillComplexColumns();
}

void TfrmQTSelectColumns::SpeedButton3Click()
{
    showEditor(false, 0);
}

void TfrmQTSelectColumns::SpeedButton4Click()
{
    QTreeWidgetItem *item = m_tvComplex->currentItem();
    if (!item || !item->parent()) {
        showMessageForm(phrase("frmstring1", "Please select a Complex Column"));
        return;
    }
    showEditor(true, item->data(0, IdRole).toInt());
}

// Takes the column out of the report's column list, then off the server, and then refills the
// tree. The first step works on the caller's list directly, so closing the dialog without Done
// does not bring the row back.
void TfrmQTSelectColumns::SpeedButton2Click()
{
    QTreeWidgetItem *item = m_tvComplex->currentItem();
    // A root is no column: removing it would send a deletion for an ID that is none.
    if (!item || !item->parent()) {
        showMessageForm(phrase("frmstring1", "Please select a Complex Column"));
        return;
    }
    if (!confirmYesNo(phrase("frmstring2", "Are you sure you would like to remove") + QStringLiteral(": ") +
                      item->text(0)))
        return;
    const qint32 id = item->data(0, IdRole).toInt();
    const QList<const TColumnItem *> rows = m_columns.rows();
    // The pointers in rows were taken before the removal and may be stale after it, so the loop
    // has to end there.
    for (int row = 0; row < rows.size(); ++row) {
        if (rows[row]->ComplexColumnID == id) {
            m_columns.removeRow(row);
            break;
        }
    }
    WsDeleteSummaryColumn(id);
    WsGetCreativeSummaryColumns();
    FillComplexColumns();
}

// Actions are appended without a search for an equal entry, whereas a formula column already in
// the list is shown again instead of being added twice.
void TfrmQTSelectColumns::btndoneClick()
{
    const QVSession &s = Session();
    const QString unique = QStringLiteral(" (") + phrase("frmstring3", "Unique") + QStringLiteral(")");
    for (const TSelectedAction &selected : s.QTSelectedActions) {
        // A picked action is only an ID and a flag, so its column is built here with a single
        // expression part. Action 12 counted uniquely becomes an operand with QVCT_UNIQUEMESSAGES
        // and EventIDs {12}. It is appended with formula column ID 0, which keeps it out of the
        // refresh below.
        auto column = std::make_shared<QVSummaryColumn>();
        column->Name =
            (selected.Action ? selected.Action->Name : QString()) + (selected.Unique ? unique : QString());
        column->Format = QVSummaryColumnFormat::QVCF_NONE;
        auto part = std::make_shared<QVRExpressionPart>();
        part->Operand = std::make_shared<QVROperand>();
        part->Operand->CountType =
            selected.Unique ? QVRCountType::QVCT_UNIQUEMESSAGES : QVRCountType::QVCT_TOTAL;
        part->Operand->EventIDs = {selected.ActionID};
        column->Expression = {part};
        m_columns.append(column, selected.ActionID, 0);
    }
    // Formula columns may have been edited meanwhile.
    for (TColumnItem &item : m_columns.items()) {
        // ID 0 means there is no formula column behind the entry. An entry whose ID is missing
        // from the session's list keeps the definition it has.
        if (item.ComplexColumnID != 0) {
            if (auto current = summaryColumn(item.ComplexColumnID))
                item.Column = current;
        }
    }
    // New formula columns get action ID -1, the value by which the quick totals form chooses their
    // icon.
    for (const qint32 id : s.QTSelectedColumnIDs) {
        bool found = false;
        for (TColumnItem &item : m_columns.items()) {
            if (item.ComplexColumnID == id) {
                found = true;
                m_columns.showAgain(item);
            }
        }
        if (!found)
            m_columns.append(summaryColumn(id), -1, id);
    }
    accept();
}
