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

TfrmListQuery *frmListQuery = nullptr;

namespace {

constexpr int ImageRole = Qt::UserRole + 10;
constexpr int StateRole = Qt::UserRole + 11;
constexpr int DataRole = Qt::UserRole + 12;

QString tp(const char *key, const char *text)
{
    return TranslatePhrase("frmListQuery", key, QString::fromUtf8(text));
}
QString tt(const char *text)
{
    return TranslateText(QString::fromUtf8(text));
}

QWidget *mainWindowOr(QWidget *fallback)
{
    if (sessionHooks().mainWindow)
        if (QWidget *main = sessionHooks().mainWindow())
            return main;
    return fallback;
}

template <class Row> QList<ParenCounts> parenCountsOf(const std::vector<std::unique_ptr<Row>> &rows)
{
    QList<ParenCounts> counts;
    for (const auto &row : rows) {
        if (row->OpenParen && row->CloseParen)
            counts.append({row->OpenParen->Count(), row->CloseParen->Count()});
    }
    return counts;
}

template <class Row> void removeAfter(std::vector<std::unique_ptr<Row>> &rows, QWidget *row)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].get() == row) {
            rows.erase(rows.begin() + qsizetype(i) + 1, rows.end());
            break;
        }
    }
}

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
    return node ? node->data(0, ImageRole).toInt() : ImgNotCombinable;
}

void TfrmListQuery::setNodeImage(QTreeWidgetItem *node, int image)
{
    if (!node)
        return;
    node->setData(0, ImageRole, image);
    static const QStyle::StandardPixmap icons[] = {QStyle::SP_DirClosedIcon, QStyle::SP_DirOpenIcon,
                                                   QStyle::SP_FileIcon, QStyle::SP_DialogApplyButton,
                                                   QStyle::SP_DialogCancelButton};
    node->setIcon(0, image >= 0 && image <= 4 ? QApplication::style()->standardIcon(icons[image]) : QIcon());
}

int TfrmListQuery::nodeState(const QTreeWidgetItem *node)
{
    return node ? node->data(0, StateRole).toInt() : -1;
}

int TfrmListQuery::nodeData(const QTreeWidgetItem *node)
{
    return node ? node->data(0, DataRole).toInt() : 0;
}

namespace {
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
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        nodes.append(*it);
    return nodes;
}
} // namespace

// ---- Creation ----

TfrmListQuery::TfrmListQuery(QWidget *owner)
    : QDialog(owner), ui(std::make_unique<Ui::TfrmListQuery>()), m_results(new QueryResultsModel(this))
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    paintBackground(this, FormColor);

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
    connect(ui->StringGrid->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { fitVisibleRowHeights(ui->StringGrid); });
    ui->cbRowsPerPage->addItems({QStringLiteral("20"), QStringLiteral("50"), QStringLiteral("100"),
                                 QStringLiteral("250"), QStringLiteral("500")});
    ui->cbRowsPerPage->setCurrentIndex(2);
    ui->txtGoPage->setText(QStringLiteral("1"));
    ui->chkCreatives->hide();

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

    connect(ui->btnNext1, &QPushButton::clicked, this, &TfrmListQuery::btnNext1Click);
    connect(ui->btnBack2, &QPushButton::clicked, this, &TfrmListQuery::btnBack2Click);
    connect(ui->btnModifyLists, &QPushButton::clicked, this, &TfrmListQuery::btnModifyListsClick);
    connect(ui->btnModifyFields, &QPushButton::clicked, this, &TfrmListQuery::btnModifyFieldsClick);
    connect(ui->btnModifyEvents, &QPushButton::clicked, this, &TfrmListQuery::btnModifyEventsClick);
    connect(ui->btnModifyPreferences, &QPushButton::clicked, this, &TfrmListQuery::btnModifyPreferencesClick);
    connect(ui->btnSaveQuery, &QPushButton::clicked, this, &TfrmListQuery::btnSaveQueryClick);
    connect(ui->btnLoadQuery, &QPushButton::clicked, this, &TfrmListQuery::btnLoadQueryClick);
    connect(ui->chkFieldCriteria, &QCheckBox::clicked, this, &TfrmListQuery::chkFieldCriteriaClick);
    connect(ui->chkPreferenceCriteria, &QCheckBox::clicked, this, &TfrmListQuery::chkPreferenceCriteriaClick);
    connect(ui->btnNext2, &QPushButton::clicked, this, &TfrmListQuery::btnNext2Click);
    connect(ui->XPButton2, &QPushButton::clicked, this, &TfrmListQuery::XPButton2Click);
    connect(ui->btnSelectAll, &QPushButton::clicked, this, &TfrmListQuery::btnSelectAllClick);
    connect(ui->btnSelectCat, &QPushButton::clicked, this, &TfrmListQuery::btnSelectCatClick);
    connect(ui->btnClearSelection, &QPushButton::clicked, this, &TfrmListQuery::btnClearSelectionClick);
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
    connect(ui->PageControl1, &QStackedWidget::currentChanged, this, [this] {
        if (ui->PageControl1->currentWidget() == ui->shtsummary && m_shown)
            shtsummaryShow();
    });

    ui->PageControl1->setCurrentWidget(ui->shtsummary);
}

TfrmListQuery::~TfrmListQuery()
{
    ui->tvLists->viewport()->removeEventFilter(this);
    // The rows go before the scroll boxes that show them.
    FieldRows.clear();
    PreferenceRows.clear();
    EventRows.clear();
    if (frmListQuery == this)
        frmListQuery = nullptr;
}

const ArrayOfQVRecipientRecord &TfrmListQuery::Records() const
{
    return m_results->records();
}

QWidget *TfrmListQuery::currentPage() const
{
    return ui->PageControl1->currentWidget();
}

void TfrmListQuery::showPage(QWidget *page)
{
    ui->PageControl1->setCurrentWidget(page);
}

QWidget *TfrmListQuery::page(const char *name) const
{
    return ui->PageControl1->findChild<QWidget *>(QString::fromLatin1(name));
}

void TfrmListQuery::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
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
    const QPixmap arrow(QCoreApplication::applicationDirPath() + QStringLiteral("/skin/titlearrow.gif"));
    for (const char *name :
         {"imgarrow", "imgarrow2", "imgarrow3", "imgarrow4", "imgarrow5", "imgarrow6", "imgarrow7"})
        if (auto *label = findChild<QLabel *>(QString::fromLatin1(name)))
            label->setPixmap(arrow);
}

int TfrmListQuery::QueryKind() const
{
    if (IncludedListIndexes.isEmpty())
        return 0;
    const int index = IncludedListIndexes.first();
    if (index < 0 || index >= QueryLists.size() || !QueryLists.at(index))
        return 0;
    return int(QueryLists.at(index)->ListType);
}

void TfrmListQuery::LoadVisibleUsers()
{
    VisibleUsers = ListManager->GetVisibleUsers(Token);
}

int TfrmListQuery::RowsPerPage() const
{
    return std::max(1, ui->cbRowsPerPage->currentText().toInt());
}

// ---- Opening ----

void TfrmListQuery::OpenForLists()
{
    WaitCursor cursor;
    ui->reLists->clear();
    ui->reField->clear();
    ui->rePreference->clear();
    ui->reEvent->clear();
    SetSkin();

    Session().ListTreeCategories = ListManager->GetListCategories(Session().SessionToken());
    buildCategoryTree();
    PrimaryKeyFieldID = -1;
    ui->cmdSaveSmartList->hide();

    if (ChosenList && ChosenList->ListCriteria) {
        ui->btnExecuteQuery->setText(tt("Refresh Smartlist"));
        ui->cmdSaveSmartList->show();
        ui->btnSaveList->setText(tt("Edit Properties"));
        Session().SelectedListID = -1;
        HydrateForm(ChosenList->ListCriteria);
    } else {
        // Loading a category adds nodes while the walk goes on, so it walks by index.
        for (int i = 0;; ++i) {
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
                setNodeImage(node, ImgList);
                const int state = nodeState(node);
                if (state >= 0 && state < QueryLists.size())
                    PrimaryKeyFieldID = QueryLists.at(state)->PrimaryKey;
                listTreeClick(node, false);
            }
        }
    }
    RefreshText();
    RefreshSummaryField();
    RefreshSummaryPreference();
    enableForQueryKind();
    ui->btnEditRow->setEnabled(true);
    ui->btnDeleteRow->setEnabled(true);
}

void TfrmListQuery::enableForQueryKind()
{
    const bool recipient = QueryKind() == 0;
    ui->btnModifyEvents->setEnabled(recipient);
    ui->btnModifyPreferences->setEnabled(recipient);
    ui->XPButton3->setEnabled(recipient);
    ui->btnSaveList->setEnabled(recipient);
}

void TfrmListQuery::buildCategoryTree()
{
    const auto &categories = Session().ListTreeCategories;
    for (int i = 0; i < categories.size(); ++i) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        const auto &category = categories.at(i);
        if (!category)
            continue;
        const QString name = category->Name;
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

void TfrmListQuery::loadCategoryLists(QTreeWidgetItem *category)
{
    SetStatus(2, TranslatePhrase("frmListQuery", "statusmsg9", QStringLiteral("Getting Lists")));
    ArrayOfQVQList lists;
    ArrayOfQVQField fields;
    ArrayOfQVQListCategory categories;
    ArrayOfMHPreference preferences;
    {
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
        if (field && std::none_of(QueryFields.begin(), QueryFields.end(),
                                  [&](const auto &known) { return known && known->ID == field->ID; }))
            QueryFields.append(field);
    }
    for (const auto &preference : preferences) {
        if (preference && std::none_of(Preferences.begin(), Preferences.end(), [&](const auto &known) {
                return known && known->ID == preference->ID;
            }))
            Preferences.append(preference);
    }
    for (const auto &list : lists) {
        if (!list)
            continue;
        int index = -1;
        for (int i = 0; i < QueryLists.size(); ++i)
            if (QueryLists.at(i) && QueryLists.at(i)->ID == list->ID)
                index = i;
        if (index < 0) {
            QueryLists.append(list);
            index = int(QueryLists.size()) - 1;
        }
        const auto &known = QueryLists.at(index);
        int image = ImgList;
        if (PrimaryKeyFieldID != -1 && PrimaryKeyFieldID != known->PrimaryKey)
            image = ImgNotCombinable;
        else if (SelectAllMode)
            image = ImgIncluded;
        category->addChild(makeNode(known->Name, image, index, known->ID));
    }
    category->setExpanded(true);
    setNodeImage(category, ImgCategoryLoaded);
}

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
    if (image <= ImgCategoryLoaded || !underMouse)
        return;

    const auto primaryKeyOf = [this](QTreeWidgetItem *n) {
        const int state = nodeState(n);
        return state >= 0 && state < QueryLists.size() && QueryLists.at(state)
                   ? QueryLists.at(state)->PrimaryKey
                   : -1;
    };
    const QList<QTreeWidgetItem *> nodes = allNodes(ui->tvLists);
    const auto isListNode = [](QTreeWidgetItem *n) {
        return n->parent() && (nodeImage(n) >= ImgList || nodeImage(n) == ImgNotCombinable);
    };
    if (image == ImgList) {
        setNodeImage(node, shift ? ImgExcluded : ImgIncluded);
        PrimaryKeyFieldID = primaryKeyOf(node);
        for (QTreeWidgetItem *n : nodes)
            if (isListNode(n) && primaryKeyOf(n) != PrimaryKeyFieldID)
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
    recomputeMarks();
}

void TfrmListQuery::recomputeMarks()
{
    const QList<QTreeWidgetItem *> nodes = allNodes(ui->tvLists);
    const auto primaryKeyOf = [this](QTreeWidgetItem *n) {
        const int state = nodeState(n);
        return state >= 0 && state < QueryLists.size() && QueryLists.at(state)
                   ? QueryLists.at(state)->PrimaryKey
                   : -1;
    };
    PrimaryKeyFieldID = -1;
    for (QTreeWidgetItem *n : nodes)
        if (n->parent() && nodeImage(n) == ImgIncluded)
            PrimaryKeyFieldID = primaryKeyOf(n);
    for (QTreeWidgetItem *n : nodes) {
        if (!n->parent())
            continue;
        const int image = nodeImage(n);
        const bool list = image >= ImgList || image == ImgNotCombinable;
        if (!list)
            continue;
        if (PrimaryKeyFieldID == -1)
            setNodeImage(n, ImgList);
        else if (image == ImgNotCombinable && primaryKeyOf(n) == PrimaryKeyFieldID)
            setNodeImage(n, ImgList);
    }
    ui->tvLists->viewport()->update();
}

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
        if (PrimaryKeyFieldID == -1) {
            ShowMessage(TranslatePhrase("frmListQuery", "QVMessage5",
                                        QStringLiteral("At least one list must be selected.")));
            return;
        }
        SelectAllMode = true;
        struct ModeOff
        {
            bool &mode;
            ~ModeOff() { mode = false; }
        } off{SelectAllMode};
        const auto &categories = Session().ListTreeCategories;
        TPacifier busy(
            this, false,
            TranslatePhrase("frmListQuery", "statusmsg11", QStringLiteral("Selecting Compatible Lists")),
            true);
        busy.SetMax(int(categories.size()));
        ui->tvLists->clear();
        for (int i = 0; i < categories.size(); ++i)
            if (categories.at(i))
                ui->tvLists->addTopLevelItem(
                    makeNode(categories.at(i)->Name, ImgCategory, i, categories.at(i)->ID));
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
    QTreeWidgetItem *category =
        nodeImage(node) == ImgCategory || nodeImage(node) == ImgCategoryLoaded || !node->parent()
            ? node
            : node->parent();
    // Lists of another primary key are never combined: with nothing included yet, the category's
    // first list decides the key.
    qint32 key = PrimaryKeyFieldID;
    for (int i = 0; i < category->childCount() && key == -1; ++i) {
        QTreeWidgetItem *child = category->child(i);
        const int image = nodeImage(child);
        const int state = nodeState(child);
        if ((image >= ImgList || image == ImgNotCombinable) && state >= 0 && state < QueryLists.size())
            key = QueryLists.at(state)->PrimaryKey;
    }
    if (key == -1)
        return;
    for (int i = 0; i < category->childCount(); ++i) {
        QTreeWidgetItem *child = category->child(i);
        const int image = nodeImage(child);
        const int state = nodeState(child);
        if ((image >= ImgList || image == ImgNotCombinable) && state >= 0 && state < QueryLists.size() &&
            QueryLists.at(state)->PrimaryKey == key)
            setNodeImage(child, ImgIncluded);
    }
    recomputeMarks();
    // Lists of other keys elsewhere in the tree are marked as not combinable.
    for (QTreeWidgetItem *n : allNodes(ui->tvLists)) {
        const int image = nodeImage(n);
        const int state = nodeState(n);
        if (n->parent() && (image >= ImgList) && state >= 0 && state < QueryLists.size() &&
            QueryLists.at(state)->PrimaryKey != PrimaryKeyFieldID && PrimaryKeyFieldID != -1)
            setNodeImage(n, ImgNotCombinable);
    }
}

void TfrmListQuery::btnClearSelectionClick()
{
    PrimaryKeyFieldID = -1;
    for (QTreeWidgetItem *n : allNodes(ui->tvLists)) {
        if (!n->parent())
            continue;
        const int image = nodeImage(n);
        if (image == ImgIncluded || (image == ImgNotCombinable && nodeState(n) >= 0))
            setNodeImage(n, ImgList);
    }
    ui->tvLists->viewport()->update();
}

void TfrmListQuery::recomputeResultFields()
{
    ResultFieldIndexes.clear();
    QList<qint32> seen;
    for (int listIndex : IncludedListIndexes) {
        if (listIndex < 0 || listIndex >= QueryLists.size() || !QueryLists.at(listIndex))
            continue;
        for (qint32 fieldId : QueryLists.at(listIndex)->Fields) {
            if (seen.contains(fieldId))
                continue;
            seen.append(fieldId);
            for (int i = 0; i < QueryFields.size(); ++i) {
                if (QueryFields.at(i) && QueryFields.at(i)->ID == fieldId) {
                    ResultFieldIndexes.append(i);
                    break;
                }
            }
        }
    }
}

void TfrmListQuery::LoadListSelection(const QVListCriteria &criteria)
{
    const QList<qint32> include = criteria.IncludeLists;
    const QList<qint32> exclude = criteria.ExcludeLists;
    ui->tvLists->clear();
    buildCategoryTree();
    IncludedListIndexes.clear();
    ExcludedListIndexes.clear();
    if (!include.isEmpty() || !exclude.isEmpty()) {
        if (!Session().SendMessageService)
            CreateSendMessageService();
        const ArrayOfQVSAMList lists =
            Session().SendMessageService->GetSelectedLists(Session().SessionToken(), include + exclude);
        for (qint32 id : include) {
            const int index = MarkListInTree(id, lists, false);
            if (index >= 0)
                IncludedListIndexes.append(index);
        }
        for (qint32 id : exclude) {
            const int index = MarkListInTree(id, lists, true);
            if (index >= 0)
                ExcludedListIndexes.append(index);
        }
    }
    if (ui->tvLists->topLevelItemCount() > 0)
        ui->tvLists->setCurrentItem(ui->tvLists->topLevelItem(0));
    recomputeResultFields();
    PreferenceIndexes.clear();
    for (int i = 0; i < Preferences.size(); ++i)
        PreferenceIndexes.append(i);
}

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
        const QList<QTreeWidgetItem *> nodes = allNodes(ui->tvLists);
        if (i >= nodes.size())
            break;
        QTreeWidgetItem *node = nodes.at(i);
        const int image = nodeImage(node);
        if ((image != ImgCategory && image != ImgCategoryLoaded) || nodeData(node) != categoryId)
            continue;
        if (ui->tvLists->currentItem() != node) {
            ui->tvLists->setCurrentItem(node);
            node->setExpanded(true);
            listTreeClick(node, false);
        }
        for (int c = 0; c < node->childCount(); ++c) {
            QTreeWidgetItem *child = node->child(c);
            const int childImage = nodeImage(child);
            if (childImage != ImgCategory && childImage != ImgCategoryLoaded && nodeData(child) == listId) {
                setNodeImage(child, exclude ? ImgExcluded : ImgIncluded);
                const int state = nodeState(child);
                if (state >= 0 && state < QueryLists.size())
                    PrimaryKeyFieldID = QueryLists.at(state)->PrimaryKey;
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
        ExcludedListIndexes.clear();
        for (QTreeWidgetItem *n : allNodes(ui->tvLists)) {
            if (!n->parent())
                continue;
            if (nodeImage(n) == ImgIncluded)
                included.append(nodeState(n));
            else if (nodeImage(n) == ImgExcluded)
                ExcludedListIndexes.append(nodeState(n));
        }
        bool changed = included.size() != IncludedListIndexes.size();
        for (int i = 0; !changed && i < included.size(); ++i)
            changed = included.at(i) != IncludedListIndexes.at(i);
        if (changed) {
            ArrayOfQVFieldCriteria rows;
            if (!FieldRows.empty()) {
                try {
                    rows = fieldCriteriaOfRows();
                } catch (const EConvertError &error) {
                    showQueryMessage(error.message());
                    return;
                }
                const QDateTime now = QDateTime::currentDateTime();
                for (const auto &row : rows)
                    fillMissingDate2(*row, now);
            }
            IncludedListIndexes = included;
            recomputeResultFields();
            if (!rows.isEmpty()) {
                ui->chkFieldCriteria->setChecked(true);
                LoadFieldCriteria(rows);
            }
        }
        enableForQueryKind();
        if (IncludedListIndexes.size() > 1 || !ExcludedListIndexes.isEmpty()) {
            ui->btnDeleteRow->setEnabled(QueryKind() == 0);
            ui->btnEditRow->setEnabled(QueryKind() == 0);
        } else {
            ui->btnDeleteRow->setEnabled(true);
            ui->btnEditRow->setEnabled(true);
        }
        showPage(ui->shtsummary);
    });
}

void TfrmListQuery::btnBack2Click()
{
    showPage(ui->shtLists);
}

void TfrmListQuery::btnModifyListsClick()
{
    const int answer =
        MessageDlg(tt("Warning: Changing list selection will reset the current field criteria. Continue?"),
                   MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No});
    if (answer != ModalResult::Yes)
        return;
    showPage(ui->shtLists);
    if (ChosenList && !ChosenList->ListCriteria)
        ChosenList.reset();
}

void TfrmListQuery::btnModifyFieldsClick()
{
    bool marked = false;
    for (QTreeWidgetItem *n : allNodes(ui->tvLists))
        if (n->parent() && (nodeImage(n) == ImgIncluded || nodeImage(n) == ImgExcluded))
            marked = true;
    if (marked)
        showPage(ui->shtFields);
    else
        ShowMessage(TranslatePhrase("frmListQuery", "QVMessage1",
                                    QStringLiteral("Please select at least one list to query.")));
}

void TfrmListQuery::btnModifyEventsClick()
{
    showPage(ui->shtCreatives);
}

void TfrmListQuery::btnModifyPreferencesClick()
{
    showPage(ui->shtPreferences);
}

// Saved queries, result rows, splitting and downloading are in frmListQueryKeep.cpp.

void TfrmListQuery::showQueryMessage(const QString &text)
{
    MessageDlg(text, MsgDlgType::Warning, MsgDlgBtn::OK);
}

// ---- Rows ----

TFieldPanel *TfrmListQuery::addFieldRow()
{
    auto row = std::make_unique<TFieldPanel>(this, ui->sbFieldCriteria->widget());
    TFieldPanel *raw = row.get();
    insertRow(ui->sbFieldCriteria, raw);
    FieldRows.push_back(std::move(row));
    return raw;
}

TPreferencePanel *TfrmListQuery::addPreferenceRow()
{
    auto row = std::make_unique<TPreferencePanel>(this, ui->sbPreferenceCriteria->widget());
    TPreferencePanel *raw = row.get();
    insertRow(ui->sbPreferenceCriteria, raw);
    PreferenceRows.push_back(std::move(row));
    return raw;
}

TEventPanel *TfrmListQuery::addEventRow()
{
    auto row = std::make_unique<TEventPanel>(this, ui->sbEventCriteria->widget());
    TEventPanel *raw = row.get();
    insertRow(ui->sbEventCriteria, raw);
    EventRows.push_back(std::move(row));
    return raw;
}

void TfrmListQuery::removeRowsBelow(QWidget *row)
{
    removeAfter(FieldRows, row);
    removeAfter(PreferenceRows, row);
    removeAfter(EventRows, row);
}

ArrayOfQVFieldCriteria TfrmListQuery::fieldCriteriaOfRows() const
{
    ArrayOfQVFieldCriteria rows;
    for (const auto &row : FieldRows)
        rows.append(row->GetCriteria());
    return rows;
}

void TfrmListQuery::ensureEvents()
{
    if (Events.isEmpty() && ListManager)
        Events = ListManager->GetEventsList(Session().SessionToken(), SelectedCreatives);
}

void TfrmListQuery::chkFieldCriteriaClick()
{
    guarded([&] {
        if (ui->chkFieldCriteria->isChecked())
            addFieldRow();
        else
            FieldRows.clear();
    });
}

void TfrmListQuery::chkPreferenceCriteriaClick()
{
    guarded([&] {
        if (ui->chkPreferenceCriteria->isChecked())
            addPreferenceRow();
        else
            PreferenceRows.clear();
    });
}

bool TfrmListQuery::HasMismatchedParentheses(int rowKind) const
{
    switch (rowKind) {
    case 0:
        return parenthesesMismatched(parenCountsOf(FieldRows));
    case 1:
        return parenthesesMismatched(parenCountsOf(EventRows));
    default:
        return parenthesesMismatched(parenCountsOf(PreferenceRows));
    }
}

bool TfrmListQuery::rowsReadable(int rowKind)
{
    try {
        if (rowKind == 0)
            fieldCriteriaOfRows();
        else if (rowKind == 1)
            for (const auto &row : EventRows)
                row->GetCriteria();
        return true;
    } catch (const EConvertError &error) {
        showQueryMessage(TranslateText(QStringLiteral("Please enter a valid number.")) + QLatin1Char('\n') +
                         error.message());
        return false;
    }
}

void TfrmListQuery::btnNext2Click()
{
    guarded([&] {
        if (HasMismatchedParentheses(0)) {
            ShowMessage(TranslatePhrase(
                "frmListQuery", "QVMessage10",
                QStringLiteral("There are mismatched parenthesis. Please correct it to continue.")));
            return;
        }
        if (!rowsReadable(0))
            return;
        showPage(ui->shtsummary);
    });
}

void TfrmListQuery::XPButton2Click()
{
    if (HasMismatchedParentheses(2)) {
        ShowMessage(TranslatePhrase(
            "frmListQuery", "QVMessage10",
            QStringLiteral("There are mismatched parenthesis. Please correct it to continue.")));
        return;
    }
    showPage(ui->shtsummary);
}

void TfrmListQuery::LoadFieldCriteria(const ArrayOfQVFieldCriteria &rows)
{
    FieldRows.clear();
    ui->chkFieldCriteria->setChecked(false);
    if (rows.isEmpty())
        return;
    ui->chkFieldCriteria->setChecked(true);
    for (const auto &stored : rows) {
        if (!stored)
            continue;
        TFieldPanel *row = addFieldRow();
        if (!row->LoadCriteria(*stored))
            FieldRows.pop_back();
    }
}

void TfrmListQuery::LoadPreferenceCriteria(const ArrayOfQVPreferenceCriteria &rows)
{
    PreferenceRows.clear();
    ui->chkPreferenceCriteria->setChecked(false);
    if (rows.isEmpty())
        return;
    ui->chkPreferenceCriteria->setChecked(true);
    for (const auto &stored : rows) {
        if (!stored)
            continue;
        TPreferencePanel *row = addPreferenceRow();
        if (!row->LoadCriteria(*stored))
            PreferenceRows.pop_back();
    }
}

void TfrmListQuery::LoadEventCriteria(const std::shared_ptr<QVListEventCriteria> &eventPart)
{
    ui->chkEventCriteria->setChecked(false);
    ui->tvCreativesList->clear();
    ui->chkUsers->clear();
    EventRows.clear();
    if (!eventPart || eventPart->Creatives.isEmpty())
        return;
    ui->chkEventCriteria->setChecked(true);
    chkEventCriteriaClick();
    ui->chkCreatives->hide();
    if (!Session().SendMessageService)
        CreateSendMessageService();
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
        item->setCheckState(eventPart->Users.contains(item->data(Qt::UserRole).toInt()) ? Qt::Checked
                                                                                        : Qt::Unchecked);
    }
    if (!eventPart->DateRanges.isEmpty() && eventPart->DateRanges.first()) {
        const QDateTime from = eventPart->DateRanges.first()->Date1.toLocalTime();
        const QDateTime to = eventPart->DateRanges.first()->Date2.toLocalTime();
        ui->dtFromDate->setDate(from.date());
        ui->dtFromTime->setTime(from.time());
        ui->dtToDate->setDate(to.date());
        ui->dtToTime->setTime(to.time());
    }
    SelectedCreatives.clear();
    for (QTreeWidgetItem *n : allNodes(ui->tvCreativesList))
        if (nodeImage(n) == ImgIncluded && nodeState(n) != 0 && !SelectedCreatives.contains(nodeState(n)))
            SelectedCreatives.append(nodeState(n));
    Events.clear();
    for (const auto &stored : eventPart->Events) {
        if (!stored)
            continue;
        TEventPanel *row = addEventRow();
        if (!row->LoadCriteria(*stored))
            EventRows.pop_back();
    }
}

void TfrmListQuery::HydrateForm(const std::shared_ptr<QVListCriteria> &criteria)
{
    if (!criteria)
        return;
    LoadListSelection(*criteria);
    LoadFieldCriteria(criteria->FieldCriteria);
    LoadPreferenceCriteria(criteria->PreferenceCriteria);
    LoadEventCriteria(criteria->EventCriteria);
}

// ---- Summary ----

void TfrmListQuery::RefreshText()
{
    IncludedListIndexes.clear();
    ExcludedListIndexes.clear();
    QList<ListSummaryEntry> entries;
    for (QTreeWidgetItem *n : allNodes(ui->tvLists)) {
        if (!n->parent())
            continue;
        const int image = nodeImage(n);
        if (image != ImgIncluded && image != ImgExcluded)
            continue;
        entries.append({n->parent()->text(0), n->text(0), image == ImgExcluded});
        (image == ImgIncluded ? IncludedListIndexes : ExcludedListIndexes).append(nodeState(n));
    }
    SummaryPane lists(ui->reLists->document());
    writeListSummary(lists, entries);
    recomputeResultFields();
    PreferenceIndexes.clear();
    for (int i = 0; i < Preferences.size(); ++i)
        PreferenceIndexes.append(i);
    ui->reField->clear();
    ui->rePreference->clear();
    ui->reEvent->clear();
    RefreshSummaryEvents();
}

void TfrmListQuery::RefreshSummaryField()
{
    QList<FieldSummaryRow> rows;
    for (const auto &row : FieldRows) {
        try {
            rows.append({row->GetCriteria(), row->OpenParen->text(), row->CloseParen->text()});
        } catch (const EConvertError &) {
            // A row with a mistyped number is refused when the page is left; it has no sentence.
        }
    }
    SummaryPane pane(ui->reField->document());
    writeFieldSummary(pane, rows, QueryFields);
}

void TfrmListQuery::RefreshSummaryPreference()
{
    QList<PreferenceSummaryRow> rows;
    for (const auto &row : PreferenceRows)
        if (row->OpenParen)
            rows.append({row->GetCriteria(), row->OpenParen->text(), row->CloseParen->text()});
    SummaryPane pane(ui->rePreference->document());
    writePreferenceSummary(pane, rows, Preferences);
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
    for (const auto &row : EventRows) {
        try {
            input.rows.append({row->GetCriteria(), row->OpenParen->text(), row->CloseParen->text()});
        } catch (const EConvertError &) {
        }
    }
    input.events = Events;
    SummaryPane pane(ui->reEvent->document());
    writeEventSummary(pane, input);
}

void TfrmListQuery::shtsummaryShow()
{
    guarded([&] {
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
        if (!on) {
            ui->tvCreativesList->clear();
            ui->chkUsers->clear();
        }
        if (on && ui->chkUsers->count() == 0) {
            LoadVisibleUsers();
            for (const auto &user : VisibleUsers) {
                if (!user)
                    continue;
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

void TfrmListQuery::buildCreativesTree(bool selectAll)
{
    ui->tvCreativesList->clear();
    QTreeWidgetItem *root = makeNode(tt("Categories"), ImgCategoryLoaded, -1, 0);
    ui->tvCreativesList->addTopLevelItem(root);
    if (!Session().ReportingService)
        CreateReportingService();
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
            node = makeNode(slash >= 0 ? name.mid(slash + 1) : name, ImgCategoryLoaded, -1, category->ID);
            QTreeWidgetItem *parent = slash >= 0 ? FindTreeNodeByPath(ui->tvCreativesList, name) : nullptr;
            if (parent)
                parent->insertChild(0, node);
            else
                ui->tvCreativesList->addTopLevelItem(node);
        }
        const int mark = selectAll ? ImgIncluded : ImgList;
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

void TfrmListQuery::tvCreativesListClick()
{
    guarded([&] {
        QTreeWidgetItem *node = ui->tvCreativesList->currentItem();
        if (!node)
            return;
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
        if (nodeState(node) == 0 && node->parent() && nodeImage(node) >= ImgList) {
            QTreeWidgetItem *parent = node->parent();
            for (int i = 0; i < parent->childCount(); ++i) {
                QTreeWidgetItem *child = parent->child(i);
                if (nodeImage(child) == ImgIncluded)
                    setNodeImage(child, ImgList);
                else if (nodeImage(child) == ImgList)
                    setNodeImage(child, ImgIncluded);
            }
            return;
        }
        const int image = nodeImage(node);
        if (image == ImgCategoryLoaded)
            setNodeImage(node, ImgCategory);
        else if (image == ImgList)
            setNodeImage(node, ImgIncluded);
        else if (image == ImgIncluded)
            setNodeImage(node, ImgList);
        QTreeWidgetItem *parent = node->parent();
        if (parent && parent->childCount() > 1 && nodeState(parent->child(0)) == 0 &&
            parent->child(0) != node)
            setNodeImage(parent->child(0), ImgList);
    });
}

void TfrmListQuery::btnBack3Click()
{
    showPage(ui->shtFields);
}

void TfrmListQuery::btnNext3Click()
{
    guarded([&] {
        ui->reEvent->clear();
        if (!ui->chkEventCriteria->isChecked()) {
            EventRows.clear();
            showPage(ui->shtsummary);
            return;
        }
        ArrayOfInt selection;
        QList<qint32> categories;
        for (QTreeWidgetItem *n : allNodes(ui->tvCreativesList)) {
            if (nodeImage(n) == ImgIncluded && nodeState(n) != 0) {
                selection.append(nodeState(n));
                const qint32 parentState = n->parent() ? nodeState(n->parent()) : -1;
                if (!categories.contains(parentState))
                    categories.append(parentState);
            }
        }
        if (!SelectedCreatives.isEmpty() && selection != SelectedCreatives) {
            const int answer = MessageDlg(
                tt("Warning: Changing Creatives selection will reset the current event criteria. Continue?"),
                MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No});
            if (answer != ModalResult::Yes)
                return;
            EventRows.clear();
        }
        SelectedCreatives = selection;
        SelectedCreativeCategories = categories;
        if (SelectedCreatives.isEmpty()) {
            showMessageForm(tt("At least one creative must be selected."));
            return;
        }
        Events = ListManager->GetEventsList(Session().SessionToken(), SelectedCreatives);
        if (EventRows.empty())
            addEventRow();
        showPage(ui->shtEvents);
    });
}

void TfrmListQuery::btnBack4Click()
{
    showPage(ui->shtCreatives);
}

void TfrmListQuery::btnNext4Click()
{
    guarded([&] {
        if (HasMismatchedParentheses(1)) {
            ShowMessage(TranslatePhrase(
                "frmListQuery", "QVMessage10",
                QStringLiteral("There are mismatched parenthesis. Please correct it to continue.")));
            return;
        }
        if (!rowsReadable(1))
            return;
        showPage(ui->shtsummary);
    });
}

// ---- Building and running ----

std::shared_ptr<QVListCriteria> TfrmListQuery::BuildListCriteria(bool *IsSmartList)
{
    if (IsSmartList)
        *IsSmartList = ChosenList && ChosenList->ListCriteria;
    ListCriteriaParts parts;
    for (int index : IncludedListIndexes)
        if (index >= 0 && index < QueryLists.size())
            parts.includeLists.append(QueryLists.at(index)->ID);
    for (int index : ExcludedListIndexes)
        if (index >= 0 && index < QueryLists.size())
            parts.excludeLists.append(QueryLists.at(index)->ID);
    if (ui->chkFieldCriteria->isChecked())
        parts.fieldCriteria = fieldCriteriaOfRows();
    if (ui->chkPreferenceCriteria->isChecked()) {
        ArrayOfQVPreferenceCriteria rows;
        for (const auto &row : PreferenceRows)
            rows.append(row->GetCriteria());
        parts.preferenceCriteria = rows;
    }
    if (ui->chkEventCriteria->isChecked()) {
        auto event = std::make_shared<QVListEventCriteria>();
        for (QTreeWidgetItem *n : allNodes(ui->tvCreativesList))
            if (nodeImage(n) == ImgIncluded)
                event->Creatives.append(nodeState(n));
        for (int i = 0; i < ui->chkUsers->count() && i < VisibleUsers.size(); ++i)
            if (ui->chkUsers->item(i)->checkState() == Qt::Checked && VisibleUsers.at(i))
                event->Users.append(VisibleUsers.at(i)->ID);
        auto range = std::make_shared<QVRDateRange>();
        range->RangeType = QVRDateRangeType::QVDT_BETWEEN;
        range->Date1 = QDateTime(ui->dtFromDate->date(), ui->dtFromTime->time());
        range->Date2 = QDateTime(ui->dtToDate->date(), ui->dtToTime->time());
        event->DateRanges.append(range);
        for (const auto &row : EventRows)
            event->Events.append(row->GetCriteria());
        parts.eventCriteria = event;
    }
    return buildListCriteria(parts, QDateTime::currentDateTime());
}

namespace {
// The worker's call and the cancel share this: what to run, and what came back.
struct QueryRun
{
    std::shared_ptr<QVListManagerSoap> proxy;
    QString token;
    std::shared_ptr<QVListCriteria> criteria;
    int kind = 0;
    int result = 0;
};
} // namespace

int TfrmListQuery::ExecuteListQuery()
{
    const auto criteria = BuildListCriteria();
    const int kind = QueryKind();
    if (kind == 0)
        Paging.ResultCount = ListManager->ExecuteListQuery(Token, criteria);
    else if (kind == 1)
        Paging.ResultCount = ListManager->ExecuteSuppressionListQuery(Token, criteria);
    return Paging.ResultCount;
}

void TfrmListQuery::CancelQuery()
{
    guarded([&] {
        const auto proxy = Session().ListManagerService ? Session().ListManagerService : ListManager;
        proxy->CancelListQuery(Session().SessionToken());
    });
}

bool TfrmListQuery::ExecuteCriteria(bool SaveSmartListOnly)
{
    ui->lbStatus->setText(tp("frmstring34", "Executing Query, Please Wait") + QStringLiteral("..."));
    WaitCursor cursor;
    bool isSmartList = false;
    // The criteria are read on this thread; the worker only sends them.
    std::shared_ptr<QVListCriteria> criteria;
    try {
        criteria = BuildListCriteria(&isSmartList);
    } catch (const EConvertError &error) {
        ui->lbStatus->setText(tp("frmstring35", "Error Executing"));
        showQueryMessage(TranslateText(QStringLiteral("Please enter a valid number.")) + QLatin1Char('\n') +
                         error.message());
        return false;
    }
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
            if (ran)
                Paging.ResultCount = run->result;
        }
        if (ran && isSmartList && ChosenList) {
            const auto proxy = Session().ListManagerService ? Session().ListManagerService : ListManager;
            proxy->UpdateList(Session().SessionToken(), ChosenList->ID, ChosenList->Name,
                              ChosenList->Description, ChosenList->CategoryID, ChosenList->AllowOptout,
                              ChosenList->AllowOptin, criteria, ChosenList->IsDefault);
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
    Paging.moveTo(pageWindow(1, RowsPerPage()));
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
        Paging.ResultCount = 0;
    }
    Paging.setPageSize(RowsPerPage());
    ui->lbPage->setText(tp("frmstring38", "page 1 of") + QLatin1Char(' ') +
                        QString::number(Paging.PageCount));
    ui->btnPrevious->setEnabled(false);
    ui->btnNext->setEnabled(Paging.PageCount > 1);
    if (ran)
        ui->lbStatus->setText(tp("frmstring39", "Total Results") + QStringLiteral(": ") +
                              QString::number(Paging.ResultCount));
    else
        ui->lbStatus->setText(tt("Query Cancelled"));
    ui->StringGrid->viewport()->update();
    return ran;
}

void TfrmListQuery::btnExecuteQueryClick()
{
    guarded([&] {
        if (IncludedListIndexes.isEmpty()) {
            ShowMessage(TranslatePhrase("frmListQuery", "QVMessage1",
                                        QStringLiteral("Please select at least one list to query.")));
            return;
        }
        ClearGrid();
        const bool ran = ExecuteCriteria(false);
        if (ChosenList && ui->btnExecuteQuery->text() == tt("Refresh Smartlist"))
            ui->XPButton3->setVisible(true);
        if (ran) {
            SaveQueryToDB(savedquery::autosaveName(QDateTime::currentDateTime(), QLocale::system()),
                          savedquery::AutosaveCategory);
        }
        showPage(ui->shtFinal);
    });
}

void TfrmListQuery::cmdSaveSmartListClick()
{
    guarded([&] {
        if (IncludedListIndexes.isEmpty()) {
            ShowMessage(TranslatePhrase("frmListQuery", "QVMessage1",
                                        QStringLiteral("Please select at least one list to query.")));
            return;
        }
        if (ExecuteCriteria(true)) {
            SaveQueryToDB(savedquery::autosaveName(QDateTime::currentDateTime(), QLocale::system()),
                          savedquery::AutosaveCategory);
        }
    });
}

// ---- Results grid ----

void TfrmListQuery::ClearGrid()
{
    ColumnFieldIDs.clear();
    QStringList titles;
    for (int i = 0; i < ResultFieldIndexes.size(); ++i) {
        const int index = ResultFieldIndexes.at(i);
        if (index < 0 || index >= QueryFields.size() || !QueryFields.at(index))
            continue;
        ColumnFieldIDs.append(QueryFields.at(index)->ID);
        titles.append(QueryFields.at(index)->Name);
        if (QueryFields.at(index)->ID == PrimaryKeyFieldID)
            KeyColumn = int(ColumnFieldIDs.size()) - 1;
    }
    m_results->setColumns(titles, KeyColumn);
    ui->StringGrid->setColumnWidth(0, 15);
}

void TfrmListQuery::FreeRecords()
{
    m_results->clearRecords();
}

void TfrmListQuery::FillGrid()
{
    TPacifier busy(this, true, TranslateText(QStringLiteral("Requesting Data...")), true);
    ArrayOfQVRecipientRecord records;
    const int kind = QueryKind();
    if (kind == 0)
        records = ListManager->GetQueryResults(Token, ColumnFieldIDs, Paging.StartIndex, Paging.EndIndex);
    else if (kind == 1)
        records = ListManager->GetSuppressionQueryResults(Token, Paging.StartIndex, Paging.EndIndex);
    m_results->setRecords(std::move(records), Paging.StartIndex);
    const int rowCount = int(m_results->records().size()) + 1;
    ui->StringGrid->setColumnWidth(0, rowNumberColumnWidth(Paging.StartIndex, rowCount));
    fitVisibleRowHeights(ui->StringGrid);
}

void TfrmListQuery::setPageLabel(int pageNumber)
{
    ui->lbPage->setText(tp("frmstring40", "page") + QLatin1Char(' ') + QString::number(pageNumber) +
                        QLatin1Char(' ') + tp("frmstring41", "of") + QLatin1Char(' ') +
                        QString::number(Paging.PageCount));
    ui->btnNext->setEnabled(pageNumber != Paging.PageCount);
    ui->btnPrevious->setEnabled(pageNumber != 1);
}

void TfrmListQuery::movePage(const PageWindow &window)
{
    guarded([&] {
        WaitCursor cursor;
        Paging.moveTo(window);
        FillGrid();
        setPageLabel(Paging.pageNumber(RowsPerPage()));
        ui->StringGrid->viewport()->update();
    });
}

void TfrmListQuery::btnPreviousClick()
{
    movePage(Paging.previous(RowsPerPage()));
}

void TfrmListQuery::btnNextClick()
{
    movePage(Paging.next(RowsPerPage()));
}

void TfrmListQuery::cbRowsPerPageChange()
{
    if (!m_shown || Paging.ResultCount <= 0) {
        Paging.setPageSize(RowsPerPage());
        return;
    }
    Paging.setPageSize(RowsPerPage());
    movePage(Paging.resized(RowsPerPage()));
}

void TfrmListQuery::btnGoPageClick()
{
    const int page = gotoPageNumber(ui->txtGoPage->text(), Paging.PageCount);
    ui->txtGoPage->setText(QString::number(page));
    movePage(pageWindow(page, RowsPerPage()));
}

void TfrmListQuery::xpClick()
{
    showPage(ui->shtsummary);
}

void TfrmListQuery::btnBack5Click()
{
    showPage(ui->chkEventCriteria->isChecked() ? ui->shtEvents : ui->shtCreatives);
}

void TfrmListQuery::XPButton10Click()
{
    // Close on the summary is the user's plain choice to leave; Escape and the close box, easily hit by
    // mistake, ask first.
    QDialog::reject();
}

bool TfrmListQuery::hasWorkToLose() const
{
    return !FieldRows.empty() || !PreferenceRows.empty() || !EventRows.empty() || !Records().isEmpty();
}

void TfrmListQuery::reject()
{
    if (hasWorkToLose() && !confirmYesNo(tt("Close the query? Its criteria and results will be lost.")))
        return;
    QDialog::reject();
}

// ---- Opening from the list manager ----

void openListQueryWindow(QWidget *owner, std::shared_ptr<QVList> chosenList, int chosenCategoryId)
{
    auto window = std::make_unique<TfrmListQuery>(owner);
    frmListQuery = window.get();
    window->Token = Session().SessionToken();
    if (!Session().ListManagerService)
        CreateListManagerService();
    window->ListManager = Session().ListManagerService;
    window->BasePath = Session().WebServiceBasePath;
    window->ChosenList = std::move(chosenList);
    window->ChosenCategoryID = chosenCategoryId;
    try {
        TPacifier busy(mainWindowOr(owner), true, TranslateText(QStringLiteral("Requesting Data...")), true);
        window->OpenForLists();
    } catch (...) {
        frmListQuery = nullptr;
        handleAppException(std::current_exception());
        return;
    }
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
        openListQueryWindow(owner, chosen, chosen ? chosen->CategoryID : Session().SelectedListCategoryID);
    };
}
