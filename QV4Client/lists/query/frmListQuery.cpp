/*
 * Runs the list query window: the user marks lists in a tree, adds field, preference and event
 * criteria on separate pages, reads a summary, runs the query on the server and pages through the
 * results. Marks live on the tree nodes, while lists, criteria rows, selected creatives and paging
 * live in m_controller, so the widgets must be stored into the controller before it is asked to
 * judge or build anything. The page handlers ask the controller where to go, and showPage carries
 * it out. Opening starts at openListQueryWindow, which sets the token and the list service before
 * OpenForLists makes its first server call. From the summary, ExecuteCriteria builds the criteria,
 * runs them on a worker and has FillGrid fetch the first page.
 */
#include "lists/query/frmListQuery.h"

#include "ui_frmListQuery.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/ControlHelpers.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/ThreadRunner.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "foundation/frmShowQVMessage.h"
#include "lists/ListsHooks.h"
#include "lists/query/ListQuerySummary.h"
#include "lists/query/SavedQueries.h"
#include "lists/results/ListQueryResults.h"
#include "server/QVUtils.h"
#include "server/SessionHooks.h"
#include "server/TextHelpers.h"
#include "server/WsReporting.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QTreeWidget>

using namespace QVWebServices;

// Points to the open query window. openListQueryWindow sets it and clears it again, and the
// destructor clears it too if it still names the window being destroyed.
TfrmListQuery *frmListQuery = nullptr;

namespace {

// Three numbers are kept on column 0 of a tree node. The image is its mark, the data is a server
// ID, and the state depends on the tree: for a list it is an index into QueryLists, for a creative
// it is the creative's ID, and for a "Select All" row it is 0.
constexpr int ImageRole = Qt::UserRole + 10;
constexpr int StateRole = Qt::UserRole + 11;
constexpr int DataRole = Qt::UserRole + 12;

// For phrases that have a key of their own under frmListQuery; the English text goes along as the
// third argument.
QString tp(const char *key, const char *text)
{
    return TranslatePhrase("frmListQuery", key, QString::fromUtf8(text));
}
// For words looked up by the English text itself, so a change of wording here also changes what is
// looked up.
QString tt(const char *text)
{
    return TranslateText(QString::fromUtf8(text));
}

// The hook may be unset, or set and return null; both cases end at the fallback.
QWidget *mainWindowOr(QWidget *fallback)
{
    if (sessionHooks().mainWindow)
        if (QWidget *main = sessionHooks().mainWindow())
            return main;
    return fallback;
}

// Needs a vertical box layout on the area's widget that ends in the stretch. With two rows and the
// stretch the count is 3, so the new row goes in at index 2, after the rows and before the
// stretch.
void insertRow(QScrollArea *area, QWidget *row)
{
    auto *layout = qobject_cast<QVBoxLayout *>(area->widget()->layout());
    // Rows stack above the stretch that keeps them at the top.
    layout->insertWidget(layout->count() - 1, row);
}

} // namespace

// ---- Node marks ----

int TfrmListQuery::nodeImage(const QTreeWidgetItem *node)
{
    // A null node reads as not combinable, so a press on empty space matches neither the included
    // nor the excluded mark.
    return node ? node->data(0, ImageRole).toInt() : ImgNotCombinable;
}

// The mark and its icon are set together here, so code that changes a mark should come through
// this method and not write ImageRole itself.
void TfrmListQuery::setNodeImage(QTreeWidgetItem *node, int image)
{
    if (!node)
        return;
    node->setData(0, ImageRole, image);
    // The mark is used as an index into this table, so the order of the icons has to follow the
    // numbers of the marks. A mark outside 0 to 4 gets an empty icon in place of a read past the
    // table.
    static const QStyle::StandardPixmap icons[] = {QStyle::SP_DirClosedIcon, QStyle::SP_DirOpenIcon,
                                                   QStyle::SP_FileIcon, QStyle::SP_DialogApplyButton,
                                                   QStyle::SP_DialogCancelButton};
    node->setIcon(0, image >= 0 && image <= 4 ? QApplication::style()->standardIcon(icons[image]) : QIcon());
}

// A null node gives -1, which fails the "state >= 0" tests made before QueryLists is indexed.
int TfrmListQuery::nodeState(const QTreeWidgetItem *node)
{
    return node ? node->data(0, StateRole).toInt() : -1;
}

int TfrmListQuery::nodeData(const QTreeWidgetItem *node)
{
    return node ? node->data(0, DataRole).toInt() : 0;
}

namespace {
// The node belongs to no tree yet; the caller must add it to a tree or a parent node, which then
// owns it.
QTreeWidgetItem *makeNode(const QString &caption, int image, int state, int data)
{
    auto *node = new QTreeWidgetItem(QStringList{caption});
    TfrmListQuery::setNodeImage(node, image);
    node->setData(0, StateRole, state);
    node->setData(0, DataRole, data);
    return node;
}

// Every node of the tree in display order (parents before their children).
QList<QTreeWidgetItem *> allNodes(QTreeWidget *tree)
{
    QList<QTreeWidgetItem *> nodes;
    // The result is a snapshot of pointers. Nodes added later are not in it, and clearing the tree
    // leaves its pointers dangling, so callers that load categories during a walk take a new list
    // at each step.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        nodes.append(*it);
    return nodes;
}
} // namespace

// ---- Creation ----

TfrmListQuery::TfrmListQuery(QWidget *owner)
    : QDialog(owner), ui(std::make_unique<Ui::TfrmListQuery>()), m_results(new QueryResultsModel(this))
{
    // Has to come before any use of the child widgets, since it creates them.
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    paintBackground(this, FormColor);

    // An item view receives its mouse presses on the viewport, so a filter on the tree itself
    // would not see them.
    ui->tvLists->viewport()->installEventFilter(this);
    ui->tvLists->setIconSize(QSize(18, 18));
    ui->tvCreativesList->setIconSize(QSize(18, 18));
    ui->StringGrid->setModel(m_results);
    ui->StringGrid->verticalHeader()->hide();
    ui->StringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->StringGrid->setWordWrap(true);
    ui->StringGrid->setTextElideMode(Qt::ElideRight);
    setUpResultRows(ui->StringGrid);
    m_results->setKeyIcon(style()->standardIcon(QStyle::SP_DialogYesButton));
    // Heights are fitted for the rows in view, so scrolling has to fit them again for the rows
    // that come into view.
    connect(ui->StringGrid->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { fitVisibleRowHeights(ui->StringGrid); });
    // RowsPerPage reads these texts back as numbers, so each entry must stay a plain number. Index
    // 2 below makes 100 the starting page size.
    ui->cbRowsPerPage->addItems({QStringLiteral("20"), QStringLiteral("50"), QStringLiteral("100"),
                                 QStringLiteral("250"), QStringLiteral("500")});
    ui->cbRowsPerPage->setCurrentIndex(2);
    ui->txtGoPage->setText(QStringLiteral("1"));
    ui->chkCreatives->hide();

    // The clock is read once, so the start and the end of the range begin at the very same moment.
    const QDateTime now = QDateTime::currentDateTime();
    ui->dtFromDate->setDate(now.date());
    ui->dtFromTime->setTime(now.time());
    ui->dtToDate->setDate(now.date());
    ui->dtToTime->setTime(now.time());
    ui->dtFromDate->setCalendarPopup(true);
    ui->dtToDate->setCalendarPopup(true);
    translateListQueryWords();
    if (!Session().SendMessageService)
        CreateSendMessageService();

    // The controller knows which criteria are on as the boxes show it, however they were ticked.
    const auto follow = [this](QCheckBox *box, bool ListQueryController::*on) {
        // The toggled signal comes only when a box changes, so the state it has now is copied by
        // hand first.
        m_controller.*on = box->isChecked();
        connect(box, &QCheckBox::toggled, this, [this, on](bool checked) { m_controller.*on = checked; });
    };
    follow(ui->chkFieldCriteria, &ListQueryController::FieldCriteriaOn);
    follow(ui->chkPreferenceCriteria, &ListQueryController::PreferenceCriteriaOn);
    follow(ui->chkEventCriteria, &ListQueryController::EventCriteriaOn);

    connect(ui->btnNext1, &QPushButton::clicked, this, &TfrmListQuery::btnNext1Click);
    connect(ui->btnBack2, &QPushButton::clicked, this, &TfrmListQuery::btnBack2Click);
    connect(ui->btnModifyLists, &QPushButton::clicked, this, &TfrmListQuery::btnModifyListsClick);
    connect(ui->btnModifyFields, &QPushButton::clicked, this, &TfrmListQuery::btnModifyFieldsClick);
    connect(ui->btnModifyEvents, &QPushButton::clicked, this, &TfrmListQuery::btnModifyEventsClick);
    connect(ui->btnModifyPreferences, &QPushButton::clicked, this, &TfrmListQuery::btnModifyPreferencesClick);
    connect(ui->btnSaveQuery, &QPushButton::clicked, this, &TfrmListQuery::btnSaveQueryClick);
    connect(ui->btnLoadQuery, &QPushButton::clicked, this, &TfrmListQuery::btnLoadQueryClick);
    // The criteria boxes use two signals. The toggled signal above also fires when code calls
    // setChecked, which keeps the controller in step; clicked fires for the user's click but not
    // for setChecked. That lets the Load methods tick a box without these handlers adding an extra
    // row.
    connect(ui->chkFieldCriteria, &QCheckBox::clicked, this, &TfrmListQuery::chkFieldCriteriaClick);
    connect(ui->chkPreferenceCriteria, &QCheckBox::clicked, this, &TfrmListQuery::chkPreferenceCriteriaClick);
    connect(ui->btnNext2, &QPushButton::clicked, this, &TfrmListQuery::btnNext2Click);
    connect(ui->XPButton2, &QPushButton::clicked, this, &TfrmListQuery::XPButton2Click);
    connect(ui->btnSelectAll, &QPushButton::clicked, this, &TfrmListQuery::btnSelectAllClick);
    connect(ui->btnSelectCat, &QPushButton::clicked, this, &TfrmListQuery::btnSelectCatClick);
    connect(ui->btnClearSelection, &QPushButton::clicked, this, &TfrmListQuery::btnClearSelectionClick);
    // The signal's arguments are dropped, as the handler works on the tree's current item.
    connect(ui->tvCreativesList, &QTreeWidget::itemClicked, this, [this] { tvCreativesListClick(); });
    connect(ui->chkEventCriteria, &QCheckBox::clicked, this, &TfrmListQuery::chkEventCriteriaClick);
    connect(ui->btnSelectAllCreatives, &QPushButton::clicked, this,
            &TfrmListQuery::btnSelectAllCreativesClick);
    connect(ui->btnDeselectAllCreatives, &QPushButton::clicked, this,
            &TfrmListQuery::btnDeselectAllCreativesClick);
    connect(ui->btnSelectAllUsers, &QPushButton::clicked, this, &TfrmListQuery::btnSelectAllUsersClick);
    connect(ui->btnDeselectAllUsers, &QPushButton::clicked, this, &TfrmListQuery::btnDeselectAllUsersClick);
    connect(ui->btnBack3, &QPushButton::clicked, this, &TfrmListQuery::btnBack3Click);
    connect(ui->btnNext3, &QPushButton::clicked, this, &TfrmListQuery::btnNext3Click);
    connect(ui->btnBack4, &QPushButton::clicked, this, &TfrmListQuery::btnBack4Click);
    connect(ui->btnNext4, &QPushButton::clicked, this, &TfrmListQuery::btnNext4Click);
    connect(ui->btnExecuteQuery, &QPushButton::clicked, this, &TfrmListQuery::btnExecuteQueryClick);
    connect(ui->cmdSaveSmartList, &QPushButton::clicked, this, &TfrmListQuery::cmdSaveSmartListClick);
    connect(ui->btnPrevious, &QPushButton::clicked, this, &TfrmListQuery::btnPreviousClick);
    connect(ui->btnNext, &QPushButton::clicked, this, &TfrmListQuery::btnNextClick);
    // Connected after the starting index was set, so filling the box does not run the handler.
    connect(ui->cbRowsPerPage, &QComboBox::currentIndexChanged, this, &TfrmListQuery::cbRowsPerPageChange);
    connect(ui->btnGoPage, &QPushButton::clicked, this, &TfrmListQuery::btnGoPageClick);
    connect(ui->xp, &QPushButton::clicked, this, &TfrmListQuery::xpClick);
    connect(ui->btnBack5, &QPushButton::clicked, this, &TfrmListQuery::btnBack5Click);
    connect(ui->XPButton10, &QPushButton::clicked, this, &TfrmListQuery::XPButton10Click);
    connect(ui->XPButton3, &QPushButton::clicked, this, &TfrmListQuery::XPButton3Click);
    connect(ui->btnSaveList, &QPushButton::clicked, this, &TfrmListQuery::btnSaveListClick);
    connect(ui->btnDownload, &QPushButton::clicked, this, &TfrmListQuery::btnDownloadClick);
    connect(ui->btnEditRow, &QPushButton::clicked, this, &TfrmListQuery::btnEditRowClick);
    connect(ui->StringGrid, &QAbstractItemView::doubleClicked, this, &TfrmListQuery::btnEditRowClick);
    connect(ui->btnDeleteRow, &QPushButton::clicked, this, &TfrmListQuery::btnDeleteRowClick);
    // Each arrival on the summary page rebuilds its texts. Before the first show m_shown is still
    // false, so the page change at the end of the constructor does not reach for the service that
    // openListQueryWindow sets later; OpenForLists fills the summary itself.
    connect(ui->PageControl1, &QStackedWidget::currentChanged, this, [this] {
        if (ui->PageControl1->currentWidget() == ui->shtsummary && m_shown)
            shtsummaryShow();
    });

    showPage(QueryPage::Summary);
}

TfrmListQuery::~TfrmListQuery()
{
    // The child widgets are deleted by the base class after this class's members are gone. The
    // filter is taken off while ui still exists, so a late event cannot reach eventFilter and use
    // it.
    ui->tvLists->viewport()->removeEventFilter(this);
    // The rows go before the scroll boxes that show them.
    m_fieldRows.clear();
    m_preferenceRows.clear();
    m_eventRows.clear();
    if (frmListQuery == this)
        frmListQuery = nullptr;
}

// Holds the page of results last fetched, not the whole result of the query.
const ArrayOfQVRecipientRecord &TfrmListQuery::Records() const
{
    return m_results->records();
}

QWidget *TfrmListQuery::currentPage() const
{
    return ui->PageControl1->currentWidget();
}

QWidget *TfrmListQuery::pageWidget(QueryPage page) const
{
    switch (page) {
    case QueryPage::Lists:
        return ui->shtLists;
    case QueryPage::Fields:
        return ui->shtFields;
    case QueryPage::Preferences:
        return ui->shtPreferences;
    case QueryPage::Creatives:
        return ui->shtCreatives;
    case QueryPage::Events:
        return ui->shtEvents;
    case QueryPage::Summary:
        return ui->shtsummary;
    case QueryPage::Final:
        // Final shares the return below the switch, which a method with a return value needs in
        // any case. With no default label a compiler can warn when a new page is added to the
        // enum.
        break;
    }
    return ui->shtFinal;
}

void TfrmListQuery::showPage(QueryPage page)
{
    // The controller is told first because setCurrentWidget runs the currentChanged handler at
    // once, and the summary refresh in it should find the controller already on the new page.
    m_controller.showPage(page);
    ui->PageControl1->setCurrentWidget(pageWidget(page));
}

// Carries out the controller's answer to a wish to change page. A refusal shows its message and
// leaves the current page in place, so the user can correct the entry there.
void TfrmListQuery::followMove(const PageMove &move)
{
    switch (move.refusal) {
    case PageRefusal::None:
        showPage(move.to);
        return;
    case PageRefusal::NoListSelected:
        ShowMessage(TranslatePhrase("frmListQuery", "QVMessage1",
                                    QStringLiteral("Please select at least one list to query.")));
        return;
    case PageRefusal::MismatchedParentheses:
        ShowMessage(TranslatePhrase(
            "frmListQuery", "QVMessage10",
            QStringLiteral("There are mismatched parenthesis. Please correct it to continue.")));
        return;
    case PageRefusal::UnreadableNumber:
        // The detail from the controller goes on a second line under the general message.
        showQueryMessage(TranslateText(QStringLiteral("Please enter a valid number.")) + QLatin1Char('\n') +
                         move.detail);
        return;
    }
}

// Looks the widget up by its object name inside the page stack and gives null when no child has
// that name.
QWidget *TfrmListQuery::page(const char *name) const
{
    return ui->PageControl1->findChild<QWidget *>(QString::fromLatin1(name));
}

void TfrmListQuery::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window can get a show event more than once. The flag makes FormShow run for the first one
    // only, and from then on it also lets arrivals on the summary page refresh the texts.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfrmListQuery::FormShow()
{
    TranslateControl(this);
}

void TfrmListQuery::SetSkin()
{
    applyWindowSkin(this);
    // The picture is read from the skin folder beside the program. If it cannot be loaded the
    // pixmap is null and the arrow labels stay blank.
    const QPixmap arrow(QCoreApplication::applicationDirPath() + QStringLiteral("/skin/titlearrow.gif"));
    for (const char *name :
         {"imgarrow", "imgarrow2", "imgarrow3", "imgarrow4", "imgarrow5", "imgarrow6", "imgarrow7"})
        if (auto *label = findChild<QLabel *>(QString::fromLatin1(name)))
            label->setPixmap(arrow);
}

void TfrmListQuery::LoadVisibleUsers()
{
    m_controller.VisibleUsers = ListManager->GetVisibleUsers(Token);
}

int TfrmListQuery::RowsPerPage() const
{
    // Text that is no number reads as 0 and is raised to 1, so the page arithmetic never gets a
    // page size of zero.
    return std::max(1, ui->cbRowsPerPage->currentText().toInt());
}

// ---- Opening ----

void TfrmListQuery::OpenForLists()
{
    // There are two ways to open. A chosen list with stored criteria is a smart list, and its
    // criteria are loaded into the pages; otherwise the tree is walked to load the chosen category
    // and include the chosen list.
    WaitCursor cursor;
    ui->reLists->clear();
    ui->reField->clear();
    ui->rePreference->clear();
    ui->reEvent->clear();
    SetSkin();

    // Fetched before buildCategoryTree, which makes its nodes from this session list and stores
    // each category's index in it.
    Session().ListTreeCategories = ListManager->GetListCategories(Session().SessionToken());
    buildCategoryTree();
    // -1 means that no list is included yet, so lists of each primary key can still be chosen.
    m_controller.PrimaryKeyFieldID = -1;
    ui->cmdSaveSmartList->hide();

    if (ChosenList && ChosenList->ListCriteria) {
        // btnExecuteQueryClick compares the button's caption with this same phrase to recognise a
        // smart list, so the two texts must stay equal.
        ui->btnExecuteQuery->setText(tt("Refresh Smartlist"));
        ui->cmdSaveSmartList->show();
        ui->btnSaveList->setText(tt("Edit Properties"));
        // The session no longer names a chosen list from here on; ChosenList holds the record the
        // window works with.
        Session().SelectedListID = -1;
        HydrateForm(ChosenList->ListCriteria);
    } else {
        // Loading a category adds nodes while the walk goes on, so it walks by index.
        for (int i = 0;; ++i) {
            // The list is taken again at each step. Lists loaded under a category come right after
            // it in display order: if the category at index 3 gains two lists, they are at 4 and 5
            // and the walk meets them next.
            const QList<QTreeWidgetItem *> nodes = allNodes(ui->tvLists);
            if (i >= nodes.size())
                break;
            QTreeWidgetItem *node = nodes.at(i);
            const int image = nodeImage(node);
            if ((image == ImgCategory || image == ImgCategoryLoaded) &&
                nodeData(node) == Session().SelectedListCategoryID) {
                ui->tvLists->setCurrentItem(node);
                listTreeClick(node, false);
            } else if (image > ImgCategoryLoaded && nodeData(node) == Session().SelectedListID) {
                ui->tvLists->setCurrentItem(node);
                // listTreeClick toggles the mark. Starting from the plain mark makes the click
                // below end with the list included, whatever mark it had on loading.
                setNodeImage(node, ImgList);
                const int state = nodeState(node);
                if (state >= 0 && state < m_controller.QueryLists.size())
                    m_controller.PrimaryKeyFieldID = m_controller.QueryLists.at(state)->PrimaryKey;
                listTreeClick(node, false);
            }
        }
    }
    // Must come before the two refreshes below, because RefreshText empties the field and
    // preference texts and rewrites just the lists and the events.
    RefreshText();
    RefreshSummaryField();
    RefreshSummaryPreference();
    enableForQueryKind();
    ui->btnEditRow->setEnabled(true);
    ui->btnDeleteRow->setEnabled(true);
}

// QueryKind 0 is the recipient query, the one kind that works with events, preferences and saving
// the result as a list. The kind can change with the list selection, so btnNext1Click calls this
// again.
void TfrmListQuery::enableForQueryKind()
{
    const bool recipient = QueryKind() == 0;
    ui->btnModifyEvents->setEnabled(recipient);
    ui->btnModifyPreferences->setEnabled(recipient);
    ui->XPButton3->setEnabled(recipient);
    ui->btnSaveList->setEnabled(recipient);
}

// Adds to the tree as it stands, so a caller that rebuilds it must clear it first, as
// LoadListSelection does. Each node keeps the category's index as its state and the category's ID
// as its data.
void TfrmListQuery::buildCategoryTree()
{
    const auto &categories = Session().ListTreeCategories;
    for (int i = 0; i < categories.size(); ++i) {
        // Lets the window repaint during a long build while holding back clicks and keys, which
        // could otherwise start work on a half-built tree.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        const auto &category = categories.at(i);
        if (!category)
            continue;
        const QString name = category->Name;
        // Category names are paths with backslashes. "News\Sports" has its last backslash at 4, so
        // the caption is "Sports" and the node goes under the parent that the path lookup finds.
        // Without a parent it goes to the top level, so parents should come earlier in the list
        // than their children.
        const int slash = name.lastIndexOf(QLatin1Char('\\'));
        if (slash >= 0) {
            QTreeWidgetItem *node = makeNode(name.mid(slash + 1), ImgCategory, i, category->ID);
            if (QTreeWidgetItem *parent = FindTreeNodeByPath(ui->tvLists, name))
                parent->insertChild(0, node);
            else
                ui->tvLists->addTopLevelItem(node);
        } else {
            ui->tvLists->addTopLevelItem(makeNode(name, ImgCategory, i, category->ID));
        }
    }
}

// ---- The list tree ----

bool TfrmListQuery::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->tvLists->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Null when the press is on empty space.
        QTreeWidgetItem *under = ui->tvLists->itemAt(mouse->position().toPoint());
        // The tree selects the clicked node before the click is worked.
        if (under)
            ui->tvLists->setCurrentItem(under);
        const bool shift = mouse->modifiers().testFlag(Qt::ShiftModifier);
        guarded([&] { listTreeClick(under, shift); });
        // The tree still gets the press, for its expand buttons.
        return false;
    }
    return QDialog::eventFilter(watched, event);
}

// Fetches the lists of one category and hangs them under its node. Fields, preferences and lists
// are merged into the controller by ID, so a category loaded again after the tree was rebuilt adds
// no duplicates.
void TfrmListQuery::loadCategoryLists(QTreeWidgetItem *category)
{
    SetStatus(2, TranslatePhrase("frmListQuery", "statusmsg9", QStringLiteral("Getting Lists")));
    ArrayOfQVQList lists;
    ArrayOfQVQField fields;
    ArrayOfQVQListCategory categories;
    ArrayOfMHPreference preferences;
    {
        // The block puts the normal cursor back as soon as the two server calls are done, also
        // when one of them throws.
        WaitCursor cursor;
        ListManager->GetListsAndFields(Session().SessionToken(), nodeData(category),
                                       {QVListType::QVLT_RECIPIENT, QVListType::QVLT_SUPPRESS}, lists, fields,
                                       categories);
        preferences = ListManager->GetAllPreferences(Session().SessionToken());
    }
    SetStatus(2, TranslatePhrase("frmListQuery", "statusmsg10", QStringLiteral("Received Lists")));

    if (ChosenList && ChosenList->ListCriteria) {
        // A smart list is never offered for its own criteria.
        lists.removeIf([this](const auto &list) { return list && list->ID == ChosenList->ID; });
    }
    for (const auto &field : fields) {
        // A field can belong to lists in several categories, so it is added only when its ID is
        // not yet known.
        if (field && std::none_of(m_controller.QueryFields.begin(), m_controller.QueryFields.end(),
                                  [&](const auto &known) { return known && known->ID == field->ID; }))
            m_controller.QueryFields.append(field);
    }
    for (const auto &preference : preferences) {
        if (preference &&
            std::none_of(m_controller.Preferences.begin(), m_controller.Preferences.end(),
                         [&](const auto &known) { return known && known->ID == preference->ID; }))
            m_controller.Preferences.append(preference);
    }
    for (const auto &list : lists) {
        if (!list)
            continue;
        int index = -1;
        for (int i = 0; i < m_controller.QueryLists.size(); ++i)
            if (m_controller.QueryLists.at(i) && m_controller.QueryLists.at(i)->ID == list->ID)
                index = i;
        // A list seen before keeps its old index, and a new one goes to the end. Nodes hold this
        // index as their state, so entries of QueryLists must keep their place as long as nodes
        // refer to them.
        if (index < 0) {
            m_controller.QueryLists.append(list);
            index = int(m_controller.QueryLists.size()) - 1;
        }
        const auto &known = m_controller.QueryLists.at(index);
        int image = ImgList;
        // The key test comes before the select-all test. With key 5 in force, a list of key 7 is
        // marked not combinable even in select-all mode, while a list of key 5 is included.
        if (m_controller.PrimaryKeyFieldID != -1 && m_controller.PrimaryKeyFieldID != known->PrimaryKey)
            image = ImgNotCombinable;
        else if (m_controller.SelectAllMode)
            image = ImgIncluded;
        category->addChild(makeNode(known->Name, image, index, known->ID));
    }
    category->setExpanded(true);
    // The mark is changed last. If a server call throws, the node keeps the unloaded mark and the
    // next click tries again; once it is set, listTreeClick does not load the category a second
    // time.
    setNodeImage(category, ImgCategoryLoaded);
}

// Works on the tree's current item, so callers set that first. A click on an unloaded category
// loads it. A plain list becomes included, or excluded with Shift; an included one goes back to
// plain, or to excluded with Shift; an excluded one goes back to plain. A list that is not
// combinable ignores the click.
void TfrmListQuery::listTreeClick(QTreeWidgetItem *underMouse, bool shift)
{
    QTreeWidgetItem *node = ui->tvLists->currentItem();
    if (!node)
        return;
    const int image = nodeImage(node);
    if (image == ImgCategory) {
        loadCategoryLists(node);
        return;
    }
    // A loaded category has nothing more to do, and without a node under the mouse the marks of
    // lists stay as they are.
    if (image <= ImgCategoryLoaded || !underMouse)
        return;

    const auto primaryKeyOf = [this](QTreeWidgetItem *n) {
        return m_controller.primaryKeyOfList(nodeState(n));
    };
    const QList<QTreeWidgetItem *> nodes = allNodes(ui->tvLists);
    // Lists sit under a category, so a node without a parent is not one. The not-combinable mark
    // is tested by itself beside the range that starts at ImgList.
    const auto isListNode = [](QTreeWidgetItem *n) {
        return n->parent() && (nodeImage(n) >= ImgList || nodeImage(n) == ImgNotCombinable);
    };
    if (image == ImgList) {
        setNodeImage(node, shift ? ImgExcluded : ImgIncluded);
        // The clicked list decides the key, and lists with another key are barred at once. With
        // keys 4, 4 and 9 in the tree, a click on the first leaves the second free and bars the
        // third.
        m_controller.PrimaryKeyFieldID = primaryKeyOf(node);
        for (QTreeWidgetItem *n : nodes)
            if (isListNode(n) && primaryKeyOf(n) != m_controller.PrimaryKeyFieldID)
                setNodeImage(n, ImgNotCombinable);
    } else if (image == ImgIncluded) {
        if (shift)
            setNodeImage(node, ImgExcluded);
        else if (nodeImage(underMouse) == ImgIncluded)
            setNodeImage(node, ImgList);
    } else if (image == ImgExcluded) {
        if (nodeImage(underMouse) == ImgExcluded)
            setNodeImage(node, ImgList);
    } else {
        return;
    }
    // Needed after each change of mark: removing the last included list frees the key, and the
    // barred lists must then become available again.
    recomputeMarks();
}

// Works the primary key out again from the marks and lifts bars that no longer apply. It does not
// bar lists itself; listTreeClick and btnSelectCatClick do that.
void TfrmListQuery::recomputeMarks()
{
    const QList<QTreeWidgetItem *> nodes = allNodes(ui->tvLists);
    const auto primaryKeyOf = [this](QTreeWidgetItem *n) {
        return m_controller.primaryKeyOfList(nodeState(n));
    };
    // Included lists share one key, so it does not matter that the last one found sets it.
    // Excluded lists are not counted.
    m_controller.PrimaryKeyFieldID = -1;
    for (QTreeWidgetItem *n : nodes)
        if (n->parent() && nodeImage(n) == ImgIncluded)
            m_controller.PrimaryKeyFieldID = primaryKeyOf(n);
    for (QTreeWidgetItem *n : nodes) {
        if (!n->parent())
            continue;
        const int image = nodeImage(n);
        const bool list = image >= ImgList || image == ImgNotCombinable;
        if (!list)
            continue;
        // With no included list left each list node goes back to plain, the excluded ones too, so
        // an exclusion cannot stand without a list to exclude from.
        if (m_controller.PrimaryKeyFieldID == -1)
            setNodeImage(n, ImgList);
        else if (image == ImgNotCombinable && primaryKeyOf(n) == m_controller.PrimaryKeyFieldID)
            setNodeImage(n, ImgList);
    }
    ui->tvLists->viewport()->update();
}

// Finds loaded lists only: null can also mean that the list's category has not been opened yet.
// Categories are passed over because a category ID can equal a list ID.
QTreeWidgetItem *TfrmListQuery::findListNode(qint32 listId) const
{
    for (QTreeWidgetItem *n : allNodes(ui->tvLists))
        if (n->parent() && nodeImage(n) != ImgCategory && nodeImage(n) != ImgCategoryLoaded &&
            nodeData(n) == listId)
            return n;
    return nullptr;
}

void TfrmListQuery::btnSelectAllClick()
{
    guarded([&] {
        // The tree's included lists set the key that every list selected here must share.
        if (m_controller.PrimaryKeyFieldID == -1) {
            ShowMessage(TranslatePhrase("frmListQuery", "QVMessage5",
                                        QStringLiteral("At least one list must be selected.")));
            return;
        }
        // loadCategoryLists reads this mode and marks each list of the right key as included while
        // it adds the nodes.
        m_controller.SelectAllMode = true;
        // The destructor turns the mode off on each way out, also when a server call throws. Left
        // on, a category opened later by a plain click would come up with its lists already
        // included.
        struct ModeOff
        {
            bool &mode;
            ~ModeOff() { mode = false; }
        } off{m_controller.SelectAllMode};
        const auto &categories = Session().ListTreeCategories;
        TPacifier busy(
            this, false,
            TranslatePhrase("frmListQuery", "statusmsg11", QStringLiteral("Selecting Compatible Lists")),
            true);
        busy.SetMax(int(categories.size()));
        // The tree is built anew with each category at the top level under its full name and still
        // unloaded, so that the loop below loads each one in select-all mode. Earlier marks go
        // with the old nodes, but the key stays in the controller.
        ui->tvLists->clear();
        for (int i = 0; i < categories.size(); ++i)
            if (categories.at(i))
                ui->tvLists->addTopLevelItem(
                    makeNode(categories.at(i)->Name, ImgCategory, i, categories.at(i)->ID));
        // Lists are added below the top-level nodes, so the count stays the same while the loop
        // runs.
        for (int i = 0; i < ui->tvLists->topLevelItemCount(); ++i) {
            QTreeWidgetItem *node = ui->tvLists->topLevelItem(i);
            busy.SetPosition(busy.Position() + 2);
            ui->tvLists->setCurrentItem(node);
            busy.SetText(
                TranslatePhrase("frmListQuery", "frmstring42", QStringLiteral("Requesting Lists for")) +
                QLatin1Char(' ') + node->text(0));
            loadCategoryLists(node);
        }
    });
}

void TfrmListQuery::btnSelectCatClick()
{
    QTreeWidgetItem *node = ui->tvLists->currentItem();
    if (!node) {
        ShowMessage(TranslatePhrase("frmListQuery", "QVMessage5",
                                    QStringLiteral("At least one list must be selected.")));
        return;
    }
    // With a list as the current item, its category is the one worked on.
    QTreeWidgetItem *category =
        nodeImage(node) == ImgCategory || nodeImage(node) == ImgCategoryLoaded || !node->parent()
            ? node
            : node->parent();
    // Lists of another primary key are never combined: with nothing included yet, the category's
    // first list decides the key.
    qint32 key = m_controller.PrimaryKeyFieldID;
    // Stops at the first list that gives a key. Subcategories among the children are passed over
    // by the mark test, and the state is checked against QueryLists before it is used as an index.
    for (int i = 0; i < category->childCount() && key == -1; ++i) {
        QTreeWidgetItem *child = category->child(i);
        const int image = nodeImage(child);
        const int state = nodeState(child);
        if ((image >= ImgList || image == ImgNotCombinable) && state >= 0 &&
            state < m_controller.QueryLists.size())
            key = m_controller.QueryLists.at(state)->PrimaryKey;
    }
    // The category has no loaded lists, so there is nothing to select.
    if (key == -1)
        return;
    // With nothing included before and children of keys 4, 4 and 9, the key becomes 4 and the
    // first two are included. The third stays plain here and is barred by the last loop.
    for (int i = 0; i < category->childCount(); ++i) {
        QTreeWidgetItem *child = category->child(i);
        const int image = nodeImage(child);
        const int state = nodeState(child);
        if ((image >= ImgList || image == ImgNotCombinable) && state >= 0 &&
            state < m_controller.QueryLists.size() && m_controller.QueryLists.at(state)->PrimaryKey == key)
            setNodeImage(child, ImgIncluded);
    }
    // Sets the controller's key from the new marks, which the loop below compares against.
    recomputeMarks();
    // Lists of other keys elsewhere in the tree are marked as not combinable.
    for (QTreeWidgetItem *n : allNodes(ui->tvLists)) {
        const int image = nodeImage(n);
        const int state = nodeState(n);
        if (n->parent() && (image >= ImgList) && state >= 0 && state < m_controller.QueryLists.size() &&
            m_controller.QueryLists.at(state)->PrimaryKey != m_controller.PrimaryKeyFieldID &&
            m_controller.PrimaryKeyFieldID != -1)
            setNodeImage(n, ImgNotCombinable);
    }
}

void TfrmListQuery::btnClearSelectionClick()
{
    // Without a key no list is barred, so included and barred lists both go back to plain.
    m_controller.PrimaryKeyFieldID = -1;
    for (QTreeWidgetItem *n : allNodes(ui->tvLists)) {
        if (!n->parent())
            continue;
        const int image = nodeImage(n);
        if (image == ImgIncluded || (image == ImgNotCombinable && nodeState(n) >= 0))
            setNodeImage(n, ImgList);
    }
    ui->tvLists->viewport()->update();
}

// Rebuilds the tree and restores the marks of stored criteria. The included and excluded indexes
// are filled from the lists that were really found in the tree.
void TfrmListQuery::LoadListSelection(const QVListCriteria &criteria)
{
    const QList<qint32> include = criteria.IncludeLists;
    const QList<qint32> exclude = criteria.ExcludeLists;
    ui->tvLists->clear();
    buildCategoryTree();
    m_controller.IncludedListIndexes.clear();
    m_controller.ExcludedListIndexes.clear();
    if (!include.isEmpty() || !exclude.isEmpty()) {
        if (!Session().SendMessageService)
            CreateSendMessageService();
        // The criteria hold list IDs alone. One call for both groups gives each list's category,
        // which MarkListInTree needs to know which category to load.
        const ArrayOfQVSAMList lists =
            Session().SendMessageService->GetSelectedLists(Session().SessionToken(), include + exclude);
        for (qint32 id : include) {
            const int index = MarkListInTree(id, lists, false);
            // A list that is gone from the server or the tree gives -1 and is left out of the
            // selection.
            if (index >= 0)
                m_controller.IncludedListIndexes.append(index);
        }
        for (qint32 id : exclude) {
            const int index = MarkListInTree(id, lists, true);
            if (index >= 0)
                m_controller.ExcludedListIndexes.append(index);
        }
    }
    if (ui->tvLists->topLevelItemCount() > 0)
        ui->tvLists->setCurrentItem(ui->tvLists->topLevelItem(0));
    // Both depend on the selected lists, so they are worked out after the marks are in place.
    m_controller.recomputeResultFields();
    m_controller.offerAllPreferences();
}

// Loads the list's category if need be, marks the list and returns its index in QueryLists, or -1
// when the server did not name the list or the tree has no node for it.
int TfrmListQuery::MarkListInTree(qint32 listId, const ArrayOfQVSAMList &lists, bool exclude)
{
    qint32 categoryId = 0;
    bool found = false;
    for (const auto &list : lists)
        if (list && list->ID == listId) {
            categoryId = list->CategoryID;
            found = true;
            break;
        }
    if (!found)
        return -1;
    for (int i = 0;; ++i) {
        // Taken again at each step, since loading a category adds nodes to the tree.
        const QList<QTreeWidgetItem *> nodes = allNodes(ui->tvLists);
        if (i >= nodes.size())
            break;
        QTreeWidgetItem *node = nodes.at(i);
        const int image = nodeImage(node);
        if ((image != ImgCategory && image != ImgCategoryLoaded) || nodeData(node) != categoryId)
            continue;
        // Several lists of one category come here one after the other. The first makes the
        // category current and loads it; for the next ones it is already current and its lists are
        // there.
        if (ui->tvLists->currentItem() != node) {
            ui->tvLists->setCurrentItem(node);
            node->setExpanded(true);
            listTreeClick(node, false);
        }
        for (int c = 0; c < node->childCount(); ++c) {
            QTreeWidgetItem *child = node->child(c);
            const int childImage = nodeImage(child);
            if (childImage != ImgCategory && childImage != ImgCategoryLoaded && nodeData(child) == listId) {
                // The mark is set directly and not through a click, so an included list is not
                // toggled off and an exclusion needs no Shift. The primary key is therefore set by
                // hand below.
                setNodeImage(child, exclude ? ImgExcluded : ImgIncluded);
                const int state = nodeState(child);
                if (state >= 0 && state < m_controller.QueryLists.size())
                    m_controller.PrimaryKeyFieldID = m_controller.QueryLists.at(state)->PrimaryKey;
                return state;
            }
        }
    }
    return -1;
}

// ---- Page flow ----

void TfrmListQuery::btnNext1Click()
{
    guarded([&] {
        QList<int> included;
        QList<int> excluded;
        for (QTreeWidgetItem *n : allNodes(ui->tvLists)) {
            if (!n->parent())
                continue;
            if (nodeImage(n) == ImgIncluded)
                included.append(nodeState(n));
            else if (nodeImage(n) == ImgExcluded)
                excluded.append(nodeState(n));
        }
        // The controller carries the field rows over to the new selection, so it has to hold the
        // values now in the panels.
        storeRows();
        ListQueryController::ListsChange change;
        // A field row may hold text that is no number. The message is shown and the user stays on
        // the lists page.
        try {
            change = m_controller.takeListSelection(included, excluded, QDateTime::currentDateTime());
        } catch (const EConvertError &error) {
            showQueryMessage(error.message());
            return;
        }
        if (change.changed && !change.rows.isEmpty()) {
            // The rows are rebuilt on the fields of the new lists.
            ui->chkFieldCriteria->setChecked(true);
            LoadFieldCriteria(change.rows);
        }
        // The new lists may have changed the kind of query, and with it what is allowed.
        enableForQueryKind();
        // With a single included list, result rows can be edited and deleted in each kind of
        // query; once lists are combined or excluded, only in the recipient query.
        if (IncludedListIndexes.size() > 1 || !ExcludedListIndexes.isEmpty()) {
            ui->btnDeleteRow->setEnabled(QueryKind() == 0);
            ui->btnEditRow->setEnabled(QueryKind() == 0);
        } else {
            ui->btnDeleteRow->setEnabled(true);
            ui->btnEditRow->setEnabled(true);
        }
        showPage(QueryPage::Summary);
    });
}

void TfrmListQuery::btnBack2Click()
{
    showPage(m_controller.backFrom(QueryPage::Fields));
}

void TfrmListQuery::btnModifyListsClick()
{
    const int answer =
        MessageDlg(tt("Warning: Changing list selection will reset the current field criteria. Continue?"),
                   MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No});
    if (answer != ModalResult::Yes)
        return;
    showPage(QueryPage::Lists);
    // A plain chosen list no longer describes the selection once the user changes it. A smart list
    // is kept, since ExecuteCriteria saves the changed criteria back to it.
    if (ChosenList && !ChosenList->ListCriteria)
        ChosenList.reset();
}

void TfrmListQuery::btnModifyFieldsClick()
{
    // An excluded list counts as marked here too; the controller decides whether that is enough to
    // open the fields page.
    bool marked = false;
    for (QTreeWidgetItem *n : allNodes(ui->tvLists))
        if (n->parent() && (nodeImage(n) == ImgIncluded || nodeImage(n) == ImgExcluded))
            marked = true;
    followMove(m_controller.modifyFields(marked));
}

void TfrmListQuery::btnModifyEventsClick()
{
    showPage(QueryPage::Creatives);
}

void TfrmListQuery::btnModifyPreferencesClick()
{
    showPage(QueryPage::Preferences);
}

// Saved queries, result rows, splitting and downloading are in frmListQueryKeep.cpp.

void TfrmListQuery::showQueryMessage(const QString &text)
{
    MessageDlg(text, MsgDlgType::Warning, MsgDlgBtn::OK);
}

// ---- Rows ----

void TfrmListQuery::followRows(RowKind kind)
{
    // Makes the panels match the number of rows in the controller, which is the one that decides.
    // Code that changes rows therefore changes the controller first and then calls this. With 3
    // rows and 1 panel two are built; with 0 rows the panels all go.
    const auto follow = [&](auto &panels, auto make, QScrollArea *area) {
        const size_t count = size_t(m_controller.rowCount(kind));
        // Panels are taken from the end, so the remaining ones keep their index and still match
        // their rows.
        if (panels.size() > count)
            panels.erase(panels.begin() + qsizetype(count), panels.end());
        while (panels.size() < count) {
            // The panel takes the row at its index and writes its first values into it.
            auto row = make(area->widget());
            insertRow(area, row.get());
            panels.push_back(std::move(row));
            panels.back()->store();
        }
    };
    switch (kind) {
    case RowKind::Field:
        follow(
            m_fieldRows, [this](QWidget *parent) { return std::make_unique<TFieldPanel>(this, parent); },
            ui->sbFieldCriteria);
        break;
    case RowKind::Event:
        follow(
            m_eventRows, [this](QWidget *parent) { return std::make_unique<TEventPanel>(this, parent); },
            ui->sbEventCriteria);
        break;
    case RowKind::Preference:
        follow(
            m_preferenceRows,
            [this](QWidget *parent) { return std::make_unique<TPreferencePanel>(this, parent); },
            ui->sbPreferenceCriteria);
        break;
    }
}

// The pointer is borrowed: m_fieldRows owns the panel, and it dies when its row is dropped or
// cleared.
TFieldPanel *TfrmListQuery::addFieldRow()
{
    m_controller.addRow(RowKind::Field);
    followRows(RowKind::Field);
    return m_fieldRows.back().get();
}

TPreferencePanel *TfrmListQuery::addPreferenceRow()
{
    m_controller.addRow(RowKind::Preference);
    followRows(RowKind::Preference);
    return m_preferenceRows.back().get();
}

TEventPanel *TfrmListQuery::addEventRow()
{
    m_controller.addRow(RowKind::Event);
    followRows(RowKind::Event);
    return m_eventRows.back().get();
}

// The criteria box keeps its tick; callers that also want it off set it themselves.
void TfrmListQuery::clearRows(RowKind kind)
{
    m_controller.clearRows(kind);
    followRows(kind);
}

void TfrmListQuery::dropLastRow(RowKind kind)
{
    m_controller.dropLastRow(kind);
    followRows(kind);
}

// Called when the joining choice of a row changes, which may add or remove rows behind it. When
// nothing changed, panels and focus are left alone.
void TfrmListQuery::rowJoined(RowKind kind, int index)
{
    if (m_controller.joinChanged(kind, index) == JoinResult::Unchanged)
        return;
    followRows(kind);
    const int last = m_controller.rowCount(kind) - 1;
    // The focus moves only to a row that now stands last, directly after the changed one. With a
    // change in row 1 and three rows, the last is 2 and gets the focus; if row 1 is itself the
    // last now, the focus stays.
    if (last != index + 1)
        return;
    if (kind == RowKind::Field)
        m_fieldRows.back()->FieldCombo->setFocus();
    else if (kind == RowKind::Event)
        m_eventRows.back()->EventCombo->setFocus();
    else
        m_preferenceRows.back()->PreferenceCombo->setFocus();
}

// Copies what the panels show into the controller. Needed before it checks, summarises, moves or
// builds, or it would work with old values.
void TfrmListQuery::storeRows()
{
    for (const auto &row : m_fieldRows)
        row->store();
    for (const auto &row : m_preferenceRows)
        row->store();
    for (const auto &row : m_eventRows)
        row->store();
}

void TfrmListQuery::ensureEvents()
{
    // Fetched once and then kept. The list depends on the selected creatives, so code that changes
    // them must empty or refill Events, as LoadEventCriteria and btnNext3Click do.
    if (m_controller.Events.isEmpty() && ListManager)
        m_controller.Events =
            ListManager->GetEventsList(Session().SessionToken(), m_controller.SelectedCreatives);
}

void TfrmListQuery::chkFieldCriteriaClick()
{
    guarded([&] {
        // Ticking gives the user a first empty row to fill in, and unticking drops the rows. Code
        // that ticks the box does not come through here and adds its own rows.
        if (ui->chkFieldCriteria->isChecked())
            addFieldRow();
        else
            clearRows(RowKind::Field);
    });
}

void TfrmListQuery::chkPreferenceCriteriaClick()
{
    guarded([&] {
        if (ui->chkPreferenceCriteria->isChecked())
            addPreferenceRow();
        else
            clearRows(RowKind::Preference);
    });
}

void TfrmListQuery::btnNext2Click()
{
    guarded([&] {
        // Stored first so that the controller checks the parentheses and numbers as they are on
        // screen.
        storeRows();
        followMove(m_controller.nextFromFields());
    });
}

void TfrmListQuery::XPButton2Click()
{
    storeRows();
    followMove(m_controller.nextFromPreferences());
}

void TfrmListQuery::LoadFieldCriteria(const ArrayOfQVFieldCriteria &rows)
{
    // Old rows go first, so loading replaces the criteria and does not add to them.
    clearRows(RowKind::Field);
    ui->chkFieldCriteria->setChecked(false);
    if (rows.isEmpty())
        return;
    ui->chkFieldCriteria->setChecked(true);
    for (const auto &stored : rows) {
        if (!stored)
            continue;
        TFieldPanel *row = addFieldRow();
        // A row that cannot take its stored criteria is removed again. It was just added, so it is
        // the last one.
        if (!row->LoadCriteria(*stored))
            dropLastRow(RowKind::Field);
    }
}

void TfrmListQuery::LoadPreferenceCriteria(const ArrayOfQVPreferenceCriteria &rows)
{
    // Works like LoadFieldCriteria, with preference rows: rows that fail to load are dropped
    // again.
    clearRows(RowKind::Preference);
    ui->chkPreferenceCriteria->setChecked(false);
    if (rows.isEmpty())
        return;
    ui->chkPreferenceCriteria->setChecked(true);
    for (const auto &stored : rows) {
        if (!stored)
            continue;
        TPreferencePanel *row = addPreferenceRow();
        if (!row->LoadCriteria(*stored))
            dropLastRow(RowKind::Preference);
    }
}

void TfrmListQuery::LoadEventCriteria(const std::shared_ptr<QVListEventCriteria> &eventPart)
{
    ui->chkEventCriteria->setChecked(false);
    ui->tvCreativesList->clear();
    ui->chkUsers->clear();
    clearRows(RowKind::Event);
    // Event criteria need at least one creative; without one the box stays off and the page empty.
    if (!eventPart || eventPart->Creatives.isEmpty())
        return;
    ui->chkEventCriteria->setChecked(true);
    // setChecked does not send the clicked signal, so the handler is called by hand to load the
    // users and the tree of creatives.
    chkEventCriteriaClick();
    ui->chkCreatives->hide();
    if (!Session().SendMessageService)
        CreateSendMessageService();
    // Asks for the stored creatives by ID, because their categories are not part of the criteria.
    const ArrayOfQVCreative creatives =
        Session().SendMessageService->GetCreatives(Token, -1, eventPart->Creatives);
    QList<qint32> categories;
    for (const auto &creative : creatives)
        if (creative && eventPart->Creatives.contains(creative->ID) &&
            !categories.contains(creative->CategoryID))
            categories.append(creative->CategoryID);
    for (QTreeWidgetItem *n : allNodes(ui->tvCreativesList)) {
        if (nodeImage(n) == ImgCategory && categories.contains(nodeState(n))) {
            ui->tvCreativesList->setCurrentItem(n);
            tvCreativesListClick();
            n->setExpanded(false);
        }
    }
    for (QTreeWidgetItem *n : allNodes(ui->tvCreativesList))
        if (nodeImage(n) != ImgCategory && nodeImage(n) != ImgCategoryLoaded &&
            eventPart->Creatives.contains(nodeState(n)))
            setNodeImage(n, ImgIncluded);
    for (int i = 0; i < ui->chkUsers->count(); ++i) {
        QListWidgetItem *item = ui->chkUsers->item(i);
        // The user's ID was put on the item when the box was filled, so ticks are restored by ID
        // and not by name or place.
        item->setCheckState(eventPart->Users.contains(item->data(Qt::UserRole).toInt()) ? Qt::Checked
                                                                                        : Qt::Unchecked);
    }
    // The pickers can show one range, so the first one is used. Its times are turned into local
    // time, which is what the pickers work in.
    if (!eventPart->DateRanges.isEmpty() && eventPart->DateRanges.first()) {
        const QDateTime from = eventPart->DateRanges.first()->Date1.toLocalTime();
        const QDateTime to = eventPart->DateRanges.first()->Date2.toLocalTime();
        ui->dtFromDate->setDate(from.date());
        ui->dtFromTime->setTime(from.time());
        ui->dtToDate->setDate(to.date());
        ui->dtToTime->setTime(to.time());
    }
    // Taken from the marks and not from the stored criteria, so creatives that the tree no longer
    // has drop out. The "Select All" row, state 0, is no creative, and one that appears twice is
    // counted once.
    m_controller.SelectedCreatives.clear();
    for (QTreeWidgetItem *n : allNodes(ui->tvCreativesList))
        if (nodeImage(n) == ImgIncluded && nodeState(n) != 0 &&
            !m_controller.SelectedCreatives.contains(nodeState(n)))
            m_controller.SelectedCreatives.append(nodeState(n));
    // Emptied because the creatives changed; ensureEvents then fetches the events that belong to
    // them.
    m_controller.Events.clear();
    for (const auto &stored : eventPart->Events) {
        if (!stored)
            continue;
        TEventPanel *row = addEventRow();
        if (!row->LoadCriteria(*stored))
            dropLastRow(RowKind::Event);
    }
}

void TfrmListQuery::HydrateForm(const std::shared_ptr<QVListCriteria> &criteria)
{
    if (!criteria)
        return;
    // The lists come first, because loading their categories fills the controller's fields and
    // preferences, which the criteria rows then refer to.
    LoadListSelection(*criteria);
    LoadFieldCriteria(criteria->FieldCriteria);
    LoadPreferenceCriteria(criteria->PreferenceCriteria);
    LoadEventCriteria(criteria->EventCriteria);
}

// ---- Summary ----

void TfrmListQuery::RefreshText()
{
    // The marks in the tree are the truth here; both index lists are built again from them at each
    // refresh. btnExecuteQueryClick relies on them to see whether a list is selected.
    m_controller.IncludedListIndexes.clear();
    m_controller.ExcludedListIndexes.clear();
    QList<ListSummaryEntry> entries;
    for (QTreeWidgetItem *n : allNodes(ui->tvLists)) {
        if (!n->parent())
            continue;
        const int image = nodeImage(n);
        if (image != ImgIncluded && image != ImgExcluded)
            continue;
        entries.append({n->parent()->text(0), n->text(0), image == ImgExcluded});
        (image == ImgIncluded ? m_controller.IncludedListIndexes : m_controller.ExcludedListIndexes)
            .append(nodeState(n));
    }
    SummaryPane lists(ui->reLists->document());
    writeListSummary(lists, entries);
    m_controller.recomputeResultFields();
    m_controller.offerAllPreferences();
    // The three texts are emptied, but only the events are written again here. Callers follow with
    // RefreshSummaryField and RefreshSummaryPreference.
    ui->reField->clear();
    ui->rePreference->clear();
    ui->reEvent->clear();
    RefreshSummaryEvents();
}

void TfrmListQuery::RefreshSummaryField()
{
    storeRows();
    SummaryPane pane(ui->reField->document());
    writeFieldSummary(pane, m_controller.fieldSummaryRows(), m_controller.QueryFields);
}

void TfrmListQuery::RefreshSummaryPreference()
{
    storeRows();
    SummaryPane pane(ui->rePreference->document());
    writePreferenceSummary(pane, m_controller.preferenceSummaryRows(), m_controller.Preferences);
}

void TfrmListQuery::RefreshSummaryEvents()
{
    EventSummaryInput input;
    for (QTreeWidgetItem *n : allNodes(ui->tvCreativesList))
        if (nodeImage(n) == ImgIncluded && nodeState(n) != 0)
            input.creatives.append({n->parent() ? n->parent()->text(0) : QString(), n->text(0)});
    for (int i = 0; i < ui->chkUsers->count(); ++i)
        if (ui->chkUsers->item(i)->checkState() == Qt::Checked)
            input.users.append(ui->chkUsers->item(i)->text());
    input.from = QDateTime(ui->dtFromDate->date(), ui->dtFromTime->time());
    input.to = QDateTime(ui->dtToDate->date(), ui->dtToTime->time());
    storeRows();
    // Without event rows there is nothing to name, so the call to the server is spared.
    if (!m_eventRows.empty())
        ensureEvents();
    input.rows = m_controller.eventSummaryRows();
    input.events = m_controller.Events;
    SummaryPane pane(ui->reEvent->document());
    writeEventSummary(pane, input);
}

void TfrmListQuery::shtsummaryShow()
{
    guarded([&] {
        // RefreshText has to be first, as it empties the texts that the other two write.
        RefreshText();
        RefreshSummaryField();
        RefreshSummaryPreference();
    });
}

// ---- Event pages ----

void TfrmListQuery::chkEventCriteriaClick()
{
    guarded([&] {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        ui->chkCreatives->hide();
        const bool on = ui->chkEventCriteria->isChecked();
        // Switching off empties the tree and the users, so switching on again loads both afresh
        // with nothing marked.
        if (!on) {
            ui->tvCreativesList->clear();
            ui->chkUsers->clear();
        }
        // Loaded only while the box is empty, so a second call with the criteria on keeps the
        // ticks already made.
        if (on && ui->chkUsers->count() == 0) {
            LoadVisibleUsers();
            for (const auto &user : m_controller.VisibleUsers) {
                if (!user)
                    continue;
                // Naming the list widget as parent adds the item to it, and the widget then owns
                // it.
                auto *item = new QListWidgetItem(user->Name, ui->chkUsers);
                item->setData(Qt::UserRole, user->ID);
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setCheckState(Qt::Unchecked);
            }
        }
        if (on && ui->tvCreativesList->topLevelItemCount() == 0)
            buildCreativesTree(false);
        for (QWidget *w : std::initializer_list<QWidget *>{
                 ui->chkCreatives, ui->chkUsers, ui->btnSelectAllCreatives, ui->btnDeselectAllCreatives,
                 ui->btnSelectAllUsers, ui->btnDeselectAllUsers})
            w->setEnabled(on);
    });
}

// Builds one of two shapes. For select-all, the categories stand flat under the root with their
// full names and their creatives already included. Otherwise they are nested by the path in their
// names and the creatives start plain.
void TfrmListQuery::buildCreativesTree(bool selectAll)
{
    ui->tvCreativesList->clear();
    QTreeWidgetItem *root = makeNode(tt("Categories"), ImgCategoryLoaded, -1, 0);
    ui->tvCreativesList->addTopLevelItem(root);
    if (!Session().ReportingService)
        CreateReportingService();
    // Fills the session's ReportCreativeCategories, which the loop below reads.
    WsGetReportCreativeCategories();
    for (const auto &category : Session().ReportCreativeCategories) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!category)
            continue;
        QTreeWidgetItem *node = nullptr;
        if (selectAll) {
            node = makeNode(category->Name, ImgCategory, category->ID, category->ID);
            root->addChild(node);
        } else {
            const QString name = category->Name;
            const int slash = name.lastIndexOf(QLatin1Char('\\'));
            // The state of -1 keeps a category apart from the "Select All" row, whose state is 0.
            // "Mail\Spring" gives the caption "Spring".
            node = makeNode(slash >= 0 ? name.mid(slash + 1) : name, ImgCategoryLoaded, -1, category->ID);
            QTreeWidgetItem *parent = slash >= 0 ? FindTreeNodeByPath(ui->tvCreativesList, name) : nullptr;
            if (parent)
                parent->insertChild(0, node);
            else
                ui->tvCreativesList->addTopLevelItem(node);
        }
        const int mark = selectAll ? ImgIncluded : ImgList;
        // The "Select All" row comes first among the children, and only where there is more than
        // one creative to select. Its state of 0 is how other methods recognise it.
        if (category->Creatives.size() > 1)
            node->addChild(makeNode(tt("Select All"), mark, 0, 0));
        for (const auto &creative : category->Creatives)
            if (creative)
                node->addChild(makeNode(creative->Name, mark, creative->ID, creative->ID));
        if (selectAll)
            node->setExpanded(true);
    }
    if (QTreeWidgetItem *first = ui->tvCreativesList->topLevelItem(0))
        first->setExpanded(true);
}

void TfrmListQuery::btnSelectAllCreativesClick()
{
    guarded([&] {
        TPacifier busy(this, true,
                       TranslatePhrase("frmListQuery", "statusmsg61", QStringLiteral("Requesting Creatives")),
                       true);
        // Builds a new tree with each creative included, so earlier single marks are not kept.
        buildCreativesTree(true);
        busy.SetText(
            TranslatePhrase("frmListQuery", "statusmsg60", QStringLiteral("Selecting All Creatives")));
    });
}

void TfrmListQuery::btnDeselectAllCreativesClick()
{
    for (QTreeWidgetItem *n : allNodes(ui->tvCreativesList))
        if (nodeImage(n) == ImgIncluded)
            setNodeImage(n, ImgList);
}

void TfrmListQuery::btnSelectAllUsersClick()
{
    for (int i = 0; i < ui->chkUsers->count(); ++i)
        ui->chkUsers->item(i)->setCheckState(Qt::Checked);
}

void TfrmListQuery::btnDeselectAllUsersClick()
{
    for (int i = 0; i < ui->chkUsers->count(); ++i)
        ui->chkUsers->item(i)->setCheckState(Qt::Unchecked);
}

// A click loads an empty category, flips a whole category through its "Select All" row, or toggles
// one creative between plain and included.
void TfrmListQuery::tvCreativesListClick()
{
    guarded([&] {
        QTreeWidgetItem *node = ui->tvCreativesList->currentItem();
        if (!node)
            return;
        // Children are fetched only for a category that has none, so a filled one is not fetched
        // twice.
        if (nodeImage(node) == ImgCategory && node->childCount() == 0) {
            if (!Session().SendMessageService)
                CreateSendMessageService();
            Session().CategoryCreatives =
                Session().SendMessageService->GetCreatives(Token, nodeState(node), {});
            if (!Session().CategoryCreatives.isEmpty())
                node->addChild(makeNode(tt("Select All"), ImgList, 0, 0));
            for (const auto &creative : Session().CategoryCreatives)
                if (creative)
                    node->addChild(makeNode(creative->Name, ImgList, creative->ID, creative->ID));
            setNodeImage(node, ImgCategoryLoaded);
            if (!node->isExpanded())
                node->setExpanded(true);
        }
        // Flips the marks of the whole category, this row included. With the row plain, one
        // creative included and one plain, the result is the row included, the first plain and the
        // second included.
        if (nodeState(node) == 0 && node->parent() && nodeImage(node) >= ImgList) {
            QTreeWidgetItem *parent = node->parent();
            for (int i = 0; i < parent->childCount(); ++i) {
                QTreeWidgetItem *child = parent->child(i);
                if (nodeImage(child) == ImgIncluded)
                    setNodeImage(child, ImgList);
                else if (nodeImage(child) == ImgList)
                    setNodeImage(child, ImgIncluded);
            }
            // The row's own mark was flipped in the loop; going on would flip it back.
            return;
        }
        const int image = nodeImage(node);
        if (image == ImgCategoryLoaded)
            setNodeImage(node, ImgCategory);
        else if (image == ImgList)
            setNodeImage(node, ImgIncluded);
        else if (image == ImgIncluded)
            setNodeImage(node, ImgList);
        // After a click on a single creative the "Select All" row may no longer speak for the
        // whole category, so its mark is taken away.
        QTreeWidgetItem *parent = node->parent();
        if (parent && parent->childCount() > 1 && nodeState(parent->child(0)) == 0 &&
            parent->child(0) != node)
            setNodeImage(parent->child(0), ImgList);
    });
}

void TfrmListQuery::btnBack3Click()
{
    showPage(m_controller.backFrom(QueryPage::Creatives));
}

void TfrmListQuery::btnNext3Click()
{
    guarded([&] {
        ui->reEvent->clear();
        // With event criteria switched off there is nothing to choose, so old rows are dropped and
        // the window goes straight to the summary.
        if (!m_controller.EventCriteriaOn) {
            clearRows(RowKind::Event);
            showPage(QueryPage::Summary);
            return;
        }
        ArrayOfInt selection;
        QList<qint32> categories;
        for (QTreeWidgetItem *n : allNodes(ui->tvCreativesList)) {
            // The "Select All" row is marked too but has state 0, so it does not get into the
            // selection.
            if (nodeImage(n) == ImgIncluded && nodeState(n) != 0) {
                selection.append(nodeState(n));
                const qint32 parentState = n->parent() ? nodeState(n->parent()) : -1;
                if (!categories.contains(parentState))
                    categories.append(parentState);
            }
        }
        // Event rows belong to the creatives chosen before. The user is asked only when there was
        // an earlier selection and it differs, and a no leaves selection, rows and page as they
        // were.
        if (!m_controller.SelectedCreatives.isEmpty() && selection != m_controller.SelectedCreatives) {
            const int answer = MessageDlg(
                tt("Warning: Changing Creatives selection will reset the current event criteria. Continue?"),
                MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No});
            if (answer != ModalResult::Yes)
                return;
            clearRows(RowKind::Event);
        }
        m_controller.SelectedCreatives = selection;
        m_controller.SelectedCreativeCategories = categories;
        if (m_controller.SelectedCreatives.isEmpty()) {
            showMessageForm(tt("At least one creative must be selected."));
            return;
        }
        // Fetched before the first row is added, so the events of the new selection are there when
        // the row is built.
        m_controller.Events =
            ListManager->GetEventsList(Session().SessionToken(), m_controller.SelectedCreatives);
        if (m_eventRows.empty())
            addEventRow();
        showPage(QueryPage::Events);
    });
}

void TfrmListQuery::btnBack4Click()
{
    showPage(m_controller.backFrom(QueryPage::Events));
}

void TfrmListQuery::btnNext4Click()
{
    guarded([&] {
        storeRows();
        // The events are needed only if the move can succeed, so mismatched parentheses are
        // refused without a call to the server.
        if (!m_eventRows.empty() && !m_controller.HasMismatchedParentheses(RowKind::Event))
            ensureEvents();
        followMove(m_controller.nextFromEvents());
    });
}

// ---- Building and running ----

std::shared_ptr<QVListCriteria> TfrmListQuery::BuildListCriteria(bool *IsSmartList)
{
    // The flag is an optional result and may be null. A smart list is a chosen list that has
    // stored criteria.
    if (IsSmartList)
        *IsSmartList = ChosenList && ChosenList->ListCriteria;
    storeRows();
    // A mistyped number in a field row is reported before the event rows fetch their actions.
    if (m_controller.FieldCriteriaOn)
        m_controller.fieldCriteria();
    if (m_controller.EventCriteriaOn && !m_eventRows.empty())
        ensureEvents();
    // May throw EConvertError for a number that cannot be read, which ExecuteCriteria catches and
    // shows.
    return m_controller.buildCriteria(eventPart(), QDateTime::currentDateTime());
}

std::shared_ptr<QVListEventCriteria> TfrmListQuery::eventPart() const
{
    // Null tells buildCriteria that the query has no event part.
    if (!m_controller.EventCriteriaOn)
        return nullptr;
    auto event = std::make_shared<QVListEventCriteria>();
    for (QTreeWidgetItem *n : allNodes(ui->tvCreativesList))
        if (nodeImage(n) == ImgIncluded)
            event->Creatives.append(nodeState(n));
    for (int i = 0; i < ui->chkUsers->count() && i < m_controller.VisibleUsers.size(); ++i)
        if (ui->chkUsers->item(i)->checkState() == Qt::Checked && m_controller.VisibleUsers.at(i))
            event->Users.append(m_controller.VisibleUsers.at(i)->ID);
    auto range = std::make_shared<QVRDateRange>();
    // The criteria get exactly one range, from the first picker pair to the second. The times are
    // local, and LoadEventCriteria turns stored ones back to local time for the same pickers.
    range->RangeType = QVRDateRangeType::QVDT_BETWEEN;
    range->Date1 = QDateTime(ui->dtFromDate->date(), ui->dtFromTime->time());
    range->Date2 = QDateTime(ui->dtToDate->date(), ui->dtToTime->time());
    event->DateRanges.append(range);
    return event;
}

namespace {
// The worker's call and the cancel share this: what to run, and what came back.
struct QueryRun
{
    // The worker's function holds only this record, through a shared pointer, so it does not touch
    // the window or its widgets from its own thread.
    std::shared_ptr<QVListManagerSoap> proxy;
    QString token;
    std::shared_ptr<QVListCriteria> criteria;
    int kind = 0;
    // Stays 0 for a kind of query the worker does not run.
    int result = 0;
};
} // namespace

void TfrmListQuery::CancelQuery()
{
    guarded([&] {
        // Called while the worker is still waiting in its own call. The running query is named by
        // the session token alone.
        const auto proxy = Session().ListManagerService ? Session().ListManagerService : ListManager;
        proxy->CancelListQuery(Session().SessionToken());
    });
}

// Returns true when the work was completed and false when the user cancelled or a number could not
// be read; other errors set the status text and are thrown on to the caller. With
// SaveSmartListOnly the query is not run, and the criteria are just stored in the smart list.
bool TfrmListQuery::ExecuteCriteria(bool SaveSmartListOnly)
{
    ui->lbStatus->setText(tp("frmstring34", "Executing Query, Please Wait") + QStringLiteral("..."));
    WaitCursor cursor;
    bool isSmartList = false;
    // The criteria are read on this thread; the worker only sends them.
    std::shared_ptr<QVListCriteria> criteria;
    // Done before anything is sent, so a mistyped number costs no call and changes nothing on the
    // server.
    try {
        criteria = BuildListCriteria(&isSmartList);
    } catch (const EConvertError &error) {
        ui->lbStatus->setText(tp("frmstring35", "Error Executing"));
        showQueryMessage(TranslateText(QStringLiteral("Please enter a valid number.")) + QLatin1Char('\n') +
                         error.message());
        return false;
    }
    // Starts as true because saving alone runs no query that could be cancelled, yet must go on to
    // the update below.
    bool ran = true;
    try {
        if (!SaveSmartListOnly) {
            auto run = std::make_shared<QueryRun>();
            run->proxy = ListManager;
            run->token = Token;
            run->criteria = criteria;
            run->kind = QueryKind();
            ran = RunWithPacifier(
                this, tt("Executing Query"),
                [run] {
                    if (run->kind == 0)
                        run->result = run->proxy->ExecuteListQuery(run->token, run->criteria);
                    else if (run->kind == 1)
                        run->result = run->proxy->ExecuteSuppressionListQuery(run->token, run->criteria);
                },
                [this] { CancelQuery(); });
            // The result is read only after a run that came to its end; a cancelled one leaves the
            // count untouched here.
            if (ran)
                m_controller.Paging.ResultCount = run->result;
        }
        // The smart list is updated after the query has run, so a cancelled or failed run leaves
        // its stored criteria as they were.
        if (ran && isSmartList && ChosenList) {
            const auto proxy = Session().ListManagerService ? Session().ListManagerService : ListManager;
            // The update takes the whole record, so the unchanged properties are sent back along
            // with the new criteria.
            proxy->UpdateList(Session().SessionToken(), ChosenList->ID, ChosenList->Name,
                              ChosenList->Description, ChosenList->CategoryID, ChosenList->AllowOptout,
                              ChosenList->AllowOptin, criteria, ChosenList->IsDefault);
            // Refreshing the list's contents goes with a full run; saving the criteria alone
            // leaves them as they are.
            if (!SaveSmartListOnly)
                proxy->RefreshSmartLists(Session().SessionToken(), {ChosenList->ID});
        }
    } catch (...) {
        ui->lbStatus->setText(tp("frmstring35", "Error Executing"));
        throw;
    }
    if (SaveSmartListOnly) {
        ui->lbStatus->setText(tt("Criteria Saved."));
        MessageDlg(tt("Smartlist criteria saved."), MsgDlgType::Information, MsgDlgBtn::OK);
        return ran;
    }
    // Set before FillGrid, which asks the server for exactly this window.
    m_controller.Paging.moveTo(pageWindow(1, RowsPerPage()));
    ui->lbStatus->setText(tp("frmstring36", "Downloading Results") + QStringLiteral("..."));
    if (ran) {
        try {
            FillGrid();
        } catch (...) {
            ui->lbStatus->setText(tp("frmstring37", "Error Downloading"));
            throw;
        }
    } else {
        // A cancelled run has no results of its own; the last run's total would be wrong here.
        m_controller.Paging.ResultCount = 0;
    }
    // Comes after the result count is settled, so that the page count shown below belongs to this
    // run.
    m_controller.Paging.setPageSize(RowsPerPage());
    ui->lbPage->setText(tp("frmstring38", "page 1 of") + QLatin1Char(' ') +
                        QString::number(m_controller.Paging.PageCount));
    ui->btnPrevious->setEnabled(false);
    ui->btnNext->setEnabled(m_controller.Paging.PageCount > 1);
    if (ran)
        ui->lbStatus->setText(tp("frmstring39", "Total Results") + QStringLiteral(": ") +
                              QString::number(m_controller.Paging.ResultCount));
    else
        ui->lbStatus->setText(tt("Query Cancelled"));
    ui->StringGrid->viewport()->update();
    return ran;
}

void TfrmListQuery::btnExecuteQueryClick()
{
    guarded([&] {
        // These indexes were last rebuilt by RefreshText when the summary was shown.
        if (m_controller.IncludedListIndexes.isEmpty()) {
            ShowMessage(TranslatePhrase("frmListQuery", "QVMessage1",
                                        QStringLiteral("Please select at least one list to query.")));
            return;
        }
        // The columns are set up before the run, because ExecuteCriteria already fills the first
        // page of results.
        ClearGrid();
        const bool ran = ExecuteCriteria(false);
        // The caption is how a smart list is recognised here; OpenForLists sets it with the same
        // phrase.
        if (ChosenList && ui->btnExecuteQuery->text() == tt("Refresh Smartlist"))
            ui->XPButton3->setVisible(true);
        // Only a completed run is kept among the automatically saved queries.
        if (ran) {
            SaveQueryToDB(savedquery::autosaveName(QDateTime::currentDateTime(), QLocale::system()),
                          savedquery::AutosaveCategory);
        }
        // Also shown after a cancelled run, where the status text says so.
        showPage(QueryPage::Final);
    });
}

void TfrmListQuery::cmdSaveSmartListClick()
{
    guarded([&] {
        if (m_controller.IncludedListIndexes.isEmpty()) {
            ShowMessage(TranslatePhrase("frmListQuery", "QVMessage1",
                                        QStringLiteral("Please select at least one list to query.")));
            return;
        }
        // Stores the criteria without running the query, so the window stays on its page and the
        // grid is not touched.
        if (ExecuteCriteria(true)) {
            SaveQueryToDB(savedquery::autosaveName(QDateTime::currentDateTime(), QLocale::system()),
                          savedquery::AutosaveCategory);
        }
    });
}

// ---- Results grid ----

void TfrmListQuery::ClearGrid()
{
    const QStringList titles = m_controller.resetColumns();
    m_results->setColumns(titles, m_controller.KeyColumn);
    ui->StringGrid->setColumnWidth(0, 15);
}

// Fetches just the current page, from StartIndex to EndIndex, so Paging must be set before the
// call. For a kind other than 0 or 1 nothing is asked and the grid becomes empty.
void TfrmListQuery::FillGrid()
{
    TPacifier busy(this, true, TranslateText(QStringLiteral("Requesting Data...")), true);
    ArrayOfQVRecipientRecord records;
    const int kind = QueryKind();
    if (kind == 0)
        records = ListManager->GetQueryResults(Token, m_controller.ColumnFieldIDs,
                                               m_controller.Paging.StartIndex, m_controller.Paging.EndIndex);
    else if (kind == 1)
        records = ListManager->GetSuppressionQueryResults(Token, m_controller.Paging.StartIndex,
                                                          m_controller.Paging.EndIndex);
    // The start index goes along so that row numbers can run on from one page to the next.
    m_results->setRecords(std::move(records), m_controller.Paging.StartIndex);
    const int rowCount = int(m_results->records().size()) + 1;
    // Later pages have longer row numbers, so the width of the first column is worked out again
    // for each page.
    ui->StringGrid->setColumnWidth(0, rowNumberColumnWidth(m_controller.Paging.StartIndex, rowCount));
    fitVisibleRowHeights(ui->StringGrid);
}

void TfrmListQuery::setPageLabel(int pageNumber)
{
    ui->lbPage->setText(tp("frmstring40", "page") + QLatin1Char(' ') + QString::number(pageNumber) +
                        QLatin1Char(' ') + tp("frmstring41", "of") + QLatin1Char(' ') +
                        QString::number(m_controller.Paging.PageCount));
    // On page 3 of 3 only Previous is left, on page 1 of 3 only Next, and with a single page both
    // are off.
    ui->btnNext->setEnabled(pageNumber != m_controller.Paging.PageCount);
    ui->btnPrevious->setEnabled(pageNumber != 1);
}

// The one way to another page once results are there. The window is set first, because both the
// fetch and the page number in the label are taken from Paging.
void TfrmListQuery::movePage(const PageWindow &window)
{
    guarded([&] {
        WaitCursor cursor;
        m_controller.Paging.moveTo(window);
        FillGrid();
        setPageLabel(m_controller.Paging.pageNumber(RowsPerPage()));
        ui->StringGrid->viewport()->update();
    });
}

void TfrmListQuery::btnPreviousClick()
{
    movePage(m_controller.Paging.previous(RowsPerPage()));
}

void TfrmListQuery::btnNextClick()
{
    movePage(m_controller.Paging.next(RowsPerPage()));
}

void TfrmListQuery::cbRowsPerPageChange()
{
    // Before the window is shown, or without results, there is no page to fetch; the new size is
    // just remembered.
    if (!m_shown || m_controller.Paging.ResultCount <= 0) {
        m_controller.Paging.setPageSize(RowsPerPage());
        return;
    }
    m_controller.Paging.setPageSize(RowsPerPage());
    movePage(m_controller.Paging.resized(RowsPerPage()));
}

void TfrmListQuery::btnGoPageClick()
{
    // The typed text is turned into a page number with the page count in view, and the box is then
    // rewritten so it shows the page really opened.
    const int page = gotoPageNumber(ui->txtGoPage->text(), m_controller.Paging.PageCount);
    ui->txtGoPage->setText(QString::number(page));
    movePage(pageWindow(page, RowsPerPage()));
}

void TfrmListQuery::xpClick()
{
    showPage(m_controller.backFrom(QueryPage::Final));
}

void TfrmListQuery::btnBack5Click()
{
    showPage(m_controller.backFrom(QueryPage::Summary));
}

void TfrmListQuery::XPButton10Click()
{
    // Close on the summary is the user's plain choice to leave; Escape and the close box, easily hit by
    // mistake, ask first.
    QDialog::reject();
}

bool TfrmListQuery::hasWorkToLose() const
{
    // Criteria rows or fetched results count as work; marks in the list tree alone do not.
    return m_controller.hasRows() || !Records().isEmpty();
}

// Escape and the window's close box both end up here in Qt, so the question is asked in one place.
// XPButton10Click calls the base class directly and so leaves without it.
void TfrmListQuery::reject()
{
    if (hasWorkToLose() && !confirmYesNo(tt("Close the query? Its criteria and results will be lost.")))
        return;
    QDialog::reject();
}

// ---- Opening from the list manager ----

void openListQueryWindow(QWidget *owner, std::shared_ptr<QVList> chosenList, int chosenCategoryId)
{
    // The pointer keeps ownership although the window has an owner; deleting it at the end of this
    // function also takes it off the owner's child list.
    auto window = std::make_unique<TfrmListQuery>(owner);
    frmListQuery = window.get();
    // The token and the list service must be in place before OpenForLists, which calls the server
    // at once.
    window->Token = Session().SessionToken();
    if (!Session().ListManagerService)
        CreateListManagerService();
    window->ListManager = Session().ListManagerService;
    window->BasePath = Session().WebServiceBasePath;
    window->ChosenList = std::move(chosenList);
    window->ChosenCategoryID = chosenCategoryId;
    try {
        // The new window is not visible yet, so the progress display goes over the main window. It
        // ends with this block, before the window is shown.
        TPacifier busy(mainWindowOr(owner), true, TranslateText(QStringLiteral("Requesting Data...")), true);
        window->OpenForLists();
    } catch (...) {
        // The window was never shown. The error is reported, and leaving the function deletes the
        // window.
        frmListQuery = nullptr;
        handleAppException(std::current_exception());
        return;
    }
    // Waits here until the user closes the window, which is deleted afterwards.
    execModal(window.get());
    frmListQuery = nullptr;
}

void registerListQueryWindow()
{
    listsHooks().openListQuery = [](QWidget *owner) {
        // The list manager names the chosen list through the session; its record is in CategoryLists.
        std::shared_ptr<QVList> chosen;
        for (const auto &list : Session().CategoryLists)
            if (list && list->ID == Session().SelectedListID)
                chosen = list;
        // Without a match the chosen list stays null, and the window opens on the category
        // selected in the session.
        openListQueryWindow(owner, chosen, chosen ? chosen->CategoryID : Session().SelectedListCategoryID);
    };
}
