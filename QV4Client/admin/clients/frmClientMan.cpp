/*
 * Lets the user browse client sets and their clients in a tree, edit the selected one as rows of
 * text and send it to the server. Selecting a node records it in LastNode, fills the value rows,
 * KPL list, delivery-context grid and, for an existing client, the logo from ClientSets, then
 * takes a snapshot to detect edits. Save reads the rows back as text, checks them, calls the
 * server and brings the record in memory up to date. Nodes find their records by position, so the
 * tree and the lists must change together, with the placeholder nodes kept last.
 */
#include "admin/clients/frmClientMan.h"

#include "admin/clients/frmDeliveryContext.h"

#include "server/QVUtils.h"
#include "server/TextHelpers.h"
#include "server/WebHelpers.h"

#include "foundation/ControlHelpers.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "shell/frmMain.h"
#include "ui_frmClientMan.h"
#include "ui_frmDeliveryContext.h"

#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTreeWidget>

#include <algorithm>
#include <functional>

using namespace QVWebServices;
namespace R = ClientRows;

namespace {

// Used by both the open and the save dialog. It only narrows what the dialogs list; whether a file
// is a usable logo is decided by decoding its bytes in setLogo.
const QString LogoFilter = QStringLiteral("Image Files (*.gif *.jpg)");

// Display text only. A placeholder node is recognised by its image index, so a translation or a
// set that bears this very name does not confuse the two.
QString newSetText()
{
    return TranslateText(QStringLiteral("[new set]"));
}

QString newClientText()
{
    return TranslateText(QStringLiteral("[new client]"));
}

// A skin shape behind a row of buttons: the row moves into a frame that the skin paints.
QFrame *shapeBehind(QBoxLayout *outer, QLayout *row, const QString &name)
{
    // The position is read before the row is taken out, so that the frame can go back into the
    // same place. A row that is not in this layout gives -1 and nothing is changed.
    const int index = outer->indexOf(row);
    if (index < 0)
        return nullptr;
    outer->removeItem(row);
    // QWidget::setLayout refuses a layout that still has another layout as its parent, so the row
    // must be detached before the frame can take it.
    row->setParent(nullptr);
    auto *shape = new QFrame(outer->parentWidget());
    shape->setObjectName(name);
    // Installing the row as the frame's layout also makes its buttons children of the frame, so
    // they are drawn on top of the painted shape.
    shape->setLayout(row);
    outer->insertWidget(index, shape);
    return shape;
}

// The same behind one button of a row.
QFrame *shapeBehind(QBoxLayout *row, QWidget *button, const QString &name)
{
    // As above, the index is kept before the removal; inserting the frame at the end instead would
    // change the order of the buttons in the row.
    const int index = row->indexOf(button);
    if (index < 0)
        return nullptr;
    row->removeWidget(button);
    auto *shape = new QFrame(button->parentWidget());
    shape->setObjectName(name);
    auto *layout = new QHBoxLayout(shape);
    // The margin of two pixels leaves a rim of the frame visible around the button, which is where
    // the colour set in SetSkin shows.
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(button);
    row->insertWidget(index, shape);
    return shape;
}

// A new table item is editable by default, so the flag is taken away for cells that label a row or
// are filled by code alone.
QTableWidgetItem *fixedItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// Column 0 of the delivery-context grid: a check box where the item asks for one, drawn sunken while
// the left button is held on its cell.
class CheckBoxDelegate : public QStyledItemDelegate
{
public:
    // The delegate keeps no press state of its own but asks through the callback while painting.
    // The window therefore has to repaint the viewport whenever DownCol or DownRow changes.
    CheckBoxDelegate(std::function<bool(int row)> pressed, QObject *parent)
        : QStyledItemDelegate(parent), m_pressed(std::move(pressed))
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The base class paints first, so the background and the selection lie under the box.
        QStyledItemDelegate::paint(painter, option, index);
        const QVariant box = index.data(TfrmClientMan::CheckBoxRole);
        // An item without the role has no box at all, which differs from an unchecked one. The
        // grid uses this for its blank row and while a set rather than a client is shown.
        if (!box.isValid())
            return;
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        // The box must fit between the insets. A cell rectangle 18 pixels high leaves 18 - 3 - 2 =
        // 13, so a style with a 16 pixel indicator draws it at 13. The lower bound of 1 keeps the
        // size valid when a row is too low for the insets.
        const QRect cell = option.rect.adjusted(0, 3, 0, -2);
        const int side = std::max(
            1, std::min(style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget), cell.height()));
        QStyleOptionButton button;
        button.direction = option.direction;
        button.palette = option.palette;
        button.fontMetrics = option.fontMetrics;
        button.rect = QRect(0, 0, side, side);
        button.rect.moveCenter(cell.center());
        // The state is built from scratch, so the enabled flag must be given or the style would
        // draw the box greyed out. A value other than Qt::Checked counts as off.
        button.state =
            QStyle::State_Enabled | (box.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        if (m_pressed(index.row()))
            button.state |= QStyle::State_Sunken;
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &button, painter, widget);
    }

private:
    std::function<bool(int row)> m_pressed;
};

// Hands a view's presses and releases to the window and lets the view go on with them (selection).
class MouseForwarder : public QObject
{
public:
    using Handler = std::function<void(QMouseEvent *)>;
    // The filter is meant for a view's viewport, since the positions in the events are then in the
    // coordinates that indexAt expects.
    MouseForwarder(Handler press, Handler release, QObject *parent)
        : QObject(parent), m_press(std::move(press)), m_release(std::move(release))
    {
    }

    // The handlers run before the view has treated the event, so during a press the view still has
    // its former selection. Returning the base result, which is false, lets the event through.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: // the second press of a double click is a press too
            m_press(static_cast<QMouseEvent *>(event));
            break;
        case QEvent::MouseButtonRelease:
            m_release(static_cast<QMouseEvent *>(event));
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    Handler m_press;
    Handler m_release;
};

} // namespace

// The widgets are set up and wired first and filled last by FormCreate, which needs the columns,
// the header items and the connections in place.
TfrmClientMan::TfrmClientMan(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TfrmClientMan>())
{
    ui->setupUi(this);
    // Makes the form an ordinary child inside its parent instead of a window of its own, whatever
    // flags the designer form carries.
    setWindowFlags(Qt::Widget);
    m_shapes = {shapeBehind(ui->rightLayout, ui->logoButtons, QStringLiteral("Shape1")),
                shapeBehind(ui->rightLayout, ui->dcButtons, QStringLiteral("Shape2")),
                shapeBehind(ui->saveButtons, ui->btnSave, QStringLiteral("Shape3")),
                shapeBehind(ui->saveButtons, ui->btnDelete, QStringLiteral("Shape4"))};

    QTreeWidget *tree = ui->tvClients;
    tree->setHeaderHidden(true);
    tree->setIndentation(21);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setSortingEnabled(false);
    // At most one node can be selected, so the handler takes the first. With no selection value(0)
    // gives null, which tvClientsGetSelectedIndex ignores, so the window goes on showing the last
    // node.
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // On selection, not on the current item: a tree that takes the focus makes its first node current
    // without selecting it, and the window shows nothing until the user picks a node.
    connect(tree, &QTreeWidget::itemSelectionChanged, this,
            [this, tree] { guarded([&] { tvClientsGetSelectedIndex(tree->selectedItems().value(0)); }); });

    QTableWidget *values = ui->veClientSettings;
    values->setColumnCount(2);
    values->horizontalHeader()->hide();
    values->verticalHeader()->hide();
    values->setColumnWidth(0, 325);
    values->setColumnWidth(1, 88);
    values->horizontalHeader()->setStretchLastSection(true);
    values->setSelectionMode(QAbstractItemView::SingleSelection);
    values->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                            QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    connect(values, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // Column 1 holds the values; a changed key in column 0 is no edit. The m_deriving flag
        // keeps the values written by veClientSettingsStringsChange from starting it again from
        // within itself.
        if (!m_deriving && item->column() == 1)
            guarded([this] { veClientSettingsStringsChange(); });
    });

    QTableWidget *kpl = ui->veKPLEntries;
    kpl->setColumnCount(2);
    kpl->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("URL")});
    kpl->verticalHeader()->hide();
    kpl->setColumnWidth(0, 98);
    kpl->setColumnWidth(1, 125);
    kpl->horizontalHeader()->setStretchLastSection(true);
    kpl->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                         QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // The Insert and Ctrl+Delete keys for this list are handled in eventFilter below.
    kpl->installEventFilter(this);

    QTableWidget *grid = ui->grdDeliveryContexts;
    grid->setColumnCount(3);
    // The header items are created once here because refreshDeliveryContextTitles uses all three
    // without testing them for null.
    for (int column = 0; column < 3; ++column)
        grid->setHorizontalHeaderItem(column, new QTableWidgetItem());
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The last column is not stretched by Qt; its width is worked out in
    // grdDeliveryContextsMouseUp, which FormResize calls too.
    grid->horizontalHeader()->setStretchLastSection(false);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setMinimumSectionSize(18);
    grid->verticalHeader()->setDefaultSectionSize(18);
    grid->setColumnWidth(0, 32);
    grid->setColumnWidth(1, 164);
    grid->setColumnWidth(2, 199);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setWordWrap(false);
    grid->setTextElideMode(Qt::ElideRight);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A view does not take ownership of a column delegate, so the grid is passed as its parent and
    // deletes it. The lambda is true only for the check box on which the left button is being
    // held.
    grid->setItemDelegateForColumn(
        0, new CheckBoxDelegate([this](int row) { return DownCol == 0 && DownRow == row; }, grid));
    // The filter sits on the viewport because that is the widget which receives an item view's
    // mouse events, not the grid itself.
    grid->viewport()->installEventFilter(new MouseForwarder(
        [this](QMouseEvent *event) {
            guarded([&] { grdDeliveryContextsMouseDown(event->button(), event->position().toPoint()); });
        },
        [this](QMouseEvent *event) {
            guarded([&] { grdDeliveryContextsMouseUp(event->button(), event->position().toPoint()); });
        },
        grid));
    // The title of column 0 follows the name typed for a new client.
    connect(values, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // This needs no test of m_deriving, because the derived values are written to other rows
        // than the name.
        if (item->row() == R::Name && item->column() == 1)
            refreshDeliveryContextTitles();
    });

    ui->imgIcon->setAlignment(Qt::AlignCenter);
    // Titles contain names typed by users. With automatic detection a name that looks like markup
    // would be rendered as rich text.
    ui->lbTitle->setTextFormat(Qt::PlainText);

    // Binds each button to a member function so that they all run inside guarded, like the other
    // event handlers of this window.
    const auto click = [this](QPushButton *button, void (TfrmClientMan::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { guarded([&] { (this->*handler)(); }); });
    };
    click(ui->btnLoadIcon, &TfrmClientMan::btnLoadIconClick);
    click(ui->btnSaveIcon, &TfrmClientMan::btnSaveIconClick);
    click(ui->btnClearIcon, &TfrmClientMan::btnClearIconClick);
    click(ui->btnSave, &TfrmClientMan::btnSaveClick);
    click(ui->btnDelete, &TfrmClientMan::btnDeleteClick);
    click(ui->btnNewDC, &TfrmClientMan::btnNewDCClick);
    click(ui->btnEditDC, &TfrmClientMan::btnEditDCClick);
    click(ui->btnDeleteDC, &TfrmClientMan::btnDeleteDCClick);

    guarded([this] { FormCreate(); });
}

TfrmClientMan::~TfrmClientMan() = default;

// The order matters: the rows must exist before setPickList, which uses their items, the services
// before the lists that are read from them, and ClientSets before buildTree.
void TfrmClientMan::FormCreate()
{
    // One zero byte together with an empty file name is the state without a logo, the same that
    // clearLogo restores. LogoBytes is therefore not empty even when there is no picture, and this
    // byte is what a save passes on then.
    LogoBytes = QByteArray(1, '\0');
    QTableWidget *values = ui->veClientSettings;
    values->setRowCount(0);
    // The keys come in the order of the Row enum, so a row's number is its constant. They fill
    // rows 0 to 33; the notify row, number 34, is added by showClient.
    for (const QString &key : clientSettingKeys()) {
        const int row = values->rowCount();
        values->insertRow(row);
        values->setItem(row, 0, fixedItem(key));
        values->setItem(row, 1, new QTableWidgetItem());
    }
    values->setCurrentCell(0, 1);
    SelectedDeliveryContexts.clear();

    QVSession &session = Session();
    // The services are kept in the session and created only when missing, so opening this window
    // again reuses them.
    if (!session.ClientManagerService)
        CreateClientManagerService();
    if (!session.ClientManager2Service)
        CreateClientManager2Service();
    const QString &token = session.SessionToken();
    ContentServers = session.ClientManagerService->GetContentServers(token);
    DatabaseServers = session.ClientManagerService->GetDatabaseServers(token);
    MTAServers = session.ClientManager2Service->GetMTAServers(token, false);

    const QStringList bools = {QStringLiteral("True"), QStringLiteral("False")};
    QStringList databaseNames, contentNames;
    // A null record gives an empty pick instead of being dereferenced.
    for (const auto &server : DatabaseServers)
        databaseNames.append(server ? server->Name : QString());
    for (const auto &server : ContentServers)
        contentNames.append(server ? server->Name : QString());
    // This row gets its combo box now but no picks, because they depend on the delivery contexts
    // checked for the client that is shown.
    setPickList(R::DefaultDeliveryContext, {});
    setPickList(R::DatabaseServer, databaseNames);
    setPickList(R::ContentServer, contentNames);
    setPickList(R::DefaultLanguage, session.CultureDisplayNames);
    // Values are matched to picks exactly, upper and lower case included. A text spelled in any
    // other way than these two would stay in the row but leave the combo box without a selection.
    for (int row : {R::UploadImageDefault, R::OmnitureEnabled, R::StaticToken, R::PolicyUppercase,
                    R::PolicyLowercase, R::PolicyDigit, R::PolicySpecialChar})
        setPickList(row, bools);
    // This row uses Yes and No, unlike the policy rows above, so the text "True" would find no
    // pick here.
    setPickList(R::PolicyPreviousAllowed, {QStringLiteral("Yes"), QStringLiteral("No")});

    // The encodings are requested once and then kept in the session; a server that returned none
    // is asked again the next time.
    if (session.AvailableEncodings.isEmpty()) {
        if (!session.CreativeBuilderService)
            CreateCreativeBuilderService();
        session.AvailableEncodings = session.CreativeBuilderService->GetAvailableEncodings(token);
    }
    QStringList encodings;
    for (const auto &encoding : session.AvailableEncodings)
        encodings.append(encoding ? encoding->DisplayName : QString());
    setPickList(R::DefaultTemplateCodepage, encodings);

    ClientSets = session.ClientManager2Service->GetClientSets(token, true, true);
    buildTree();
    SetSkin();
}

void TfrmClientMan::SetSkin()
{
    applyWindowSkin(this);
    // The colours depend on the session having a skin, whereas the window skin, the bold label and
    // the pictures are applied in either case.
    if (const auto &skin = Session().SkinInfo) {
        paintBackground(ui->lbltopcolor, colorFromSkinText(skin->TopBarColor));
        for (QFrame *shape : m_shapes)
            paintBackground(shape, colorFromSkinText(skin->UIColor2));
    }
    setBold(ui->lblm);
    loadSkinBanner(ui->imgLogo, ui->bannerBG);
    loadSkinPicture(ui->img1, QStringLiteral("title1.gif"));
}

void TfrmClientMan::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The flag is raised before the call, so FormShow runs for the first show event only and is
    // not repeated even if it fails.
    if (!m_shown) {
        m_shown = true;
        guarded([this] { FormShow(); });
    }
}

void TfrmClientMan::FormShow()
{
    TranslateControl(this);
}

void TfrmClientMan::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

// The mouse-up handler is reused for its width calculation. It also resets DownCol and DownRow, so
// a press in progress is forgotten when the window changes its size.
void TfrmClientMan::FormResize()
{
    // As a release of another button than the left: the last column is refitted, nothing toggles.
    grdDeliveryContextsMouseUp(Qt::NoButton, {});
}

// Insert adds a KPL row, Ctrl+Delete removes the current one; a value list has no other way.
bool TfrmClientMan::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true for the handled keys keeps the table from acting on them as well; everything
    // else goes on to the base class.
    if (watched == ui->veKPLEntries && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        QTableWidget *kpl = ui->veKPLEntries;
        if (key->key() == Qt::Key_Insert) {
            // The new row goes to the end and gets an item in both cells at once, since the
            // clearing code below uses the items without a null test.
            const int row = kpl->rowCount();
            kpl->insertRow(row);
            kpl->setItem(row, 0, new QTableWidgetItem());
            kpl->setItem(row, 1, new QTableWidgetItem());
            kpl->setCurrentCell(row, 0);
            return true;
        }
        if (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier) &&
            kpl->currentRow() >= 0) {
            // The last remaining row is emptied rather than removed, so there is still a row to
            // type into. With three rows and row 1 current, the former rows 0 and 2 remain; with a
            // single row its name and value become blank.
            if (kpl->rowCount() > 1) {
                kpl->removeRow(kpl->currentRow());
            } else {
                kpl->item(0, 0)->setText(QString());
                kpl->item(0, 1)->setText(QString());
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Tree ----

QTreeWidgetItem *TfrmClientMan::addNode(QTreeWidgetItem *parent, const QString &text, int imageIndex)
{
    // Without a parent the node is appended at the top level. The image index doubles as the
    // node's kind: 0 stands for an existing record and 1 for a placeholder.
    auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(ui->tvClients);
    node->setText(0, text);
    node->setData(0, ImageIndexRole, imageIndex);
    return node;
}

void TfrmClientMan::buildTree()
{
    // Clearing the tree changes its selection, and the handler must not run while the nodes are
    // being replaced. LastNode is reset as well because the node it pointed to has been deleted.
    const QSignalBlocker block(ui->tvClients);
    ui->tvClients->clear();
    LastNode = nullptr;
    for (const auto &set : std::as_const(ClientSets)) {
        // Nodes are added strictly in the order of ClientSets and Clients, since setOf and
        // clientOf turn a node's index back into a list index. A set with three clients gets
        // children 0 to 2 and its "[new client]" node at 3.
        QTreeWidgetItem *setNode = addNode(nullptr, set->Name, 0);
        for (const auto &client : std::as_const(set->Clients))
            addNode(setNode, client->Name, 0);
        addNode(setNode, newClientText(), 1);
    }
    addNode(nullptr, newSetText(), 1);
}

// The role is tested and not the text, which is translated and could equally be a real name. Null
// counts as no placeholder.
bool TfrmClientMan::isPlaceholder(QTreeWidgetItem *node)
{
    return node && node->data(0, ImageIndexRole).toInt() == 1;
}

// Accepts a set node or one of its children. A "[new client]" node yields the set it would join,
// while "[new set]" and null yield null. With two sets, top-level indexes 0 and 1 have records and
// index 2 is the placeholder. The pointer belongs to ClientSets and must not be kept after the set
// is removed from there.
QVClientSet *TfrmClientMan::setOf(QTreeWidgetItem *node) const
{
    if (!node)
        return nullptr;
    QTreeWidgetItem *setNode = node->parent() ? node->parent() : node;
    if (isPlaceholder(setNode))
        return nullptr;
    const int index = ui->tvClients->indexOfTopLevelItem(setNode);
    return index >= 0 && index < ClientSets.size() ? ClientSets[index].get() : nullptr;
}

// Null means that the node is a set, a placeholder or nothing, which is how callers tell a new
// client from an existing one. The index among the siblings is also the index in the set's client
// list.
QVClient *TfrmClientMan::clientOf(QTreeWidgetItem *node) const
{
    if (!node || !node->parent() || isPlaceholder(node))
        return nullptr;
    QVClientSet *set = setOf(node);
    const int index = node->parent()->indexOfChild(node);
    return set && index >= 0 && index < set->Clients.size() ? set->Clients[index].get() : nullptr;
}

ClientLookups TfrmClientMan::lookups() const
{
    // The values must follow the order of the members in ClientLookups. The two culture lists have
    // the same type, so swapping them would compile without a warning.
    return {DatabaseServers, ContentServers, Session().AvailableEncodings, Session().CultureNames,
            Session().CultureDisplayNames};
}

// ---- Value list ----

QStringList TfrmClientMan::settingRows() const
{
    // The position in the list is the row number, so the ClientRows constants index it. It has 34
    // texts while a set is shown and 35 with the notify row of a client.
    QStringList rows;
    for (int row = 0; row < ui->veClientSettings->rowCount(); ++row)
        rows.append(settingValue(row));
    return rows;
}

QString TfrmClientMan::settingKey(int row) const
{
    const QTableWidgetItem *item = ui->veClientSettings->item(row, 0);
    return item ? item->text() : QString();
}

// The table item holds the value even in rows with a combo box; the combo box writes its choice
// into the item. A row that does not exist reads as empty.
QString TfrmClientMan::settingValue(int row) const
{
    const QTableWidgetItem *item = ui->veClientSettings->item(row, 1);
    return item ? item->text() : QString();
}

// A row without a combo box and one whose combo box has no picks both give an empty list.
QStringList TfrmClientMan::pickList(int row) const
{
    QStringList items;
    if (auto *combo = qobject_cast<QComboBox *>(ui->veClientSettings->cellWidget(row, 1))) {
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
    }
    return items;
}

void TfrmClientMan::setSettingValue(int row, const QString &value)
{
    QTableWidget *values = ui->veClientSettings;
    // A row outside the table is ignored, which covers the notify row while a set is shown.
    if (row < 0 || row >= values->rowCount())
        return;
    values->item(row, 1)->setText(value);
    if (auto *combo = qobject_cast<QComboBox *>(values->cellWidget(row, 1))) {
        const QSignalBlocker block(combo);
        // A value that is not among the picks gives index -1: the combo box shows nothing, but the
        // item keeps the text and a save would read it. With picks "A" and "B" and the value "C",
        // the row still reads "C".
        combo->setCurrentIndex(combo->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
}

void TfrmClientMan::setSettingKey(int row, const QString &key)
{
    if (QTableWidgetItem *item = ui->veClientSettings->item(row, 0))
        item->setText(key);
}

void TfrmClientMan::setRows(const QStringList &rows)
{
    for (int row = 0; row < rows.size(); ++row) {
        // Rows that already have the right text are skipped, and so is their combo box. A caller
        // that changes the picks as well has to rely on setPickList to select the matching entry.
        if (rows.at(row) != settingValue(row))
            setSettingValue(row, rows.at(row));
    }
}

void TfrmClientMan::setPickList(int row, const QStringList &items)
{
    QTableWidget *values = ui->veClientSettings;
    auto *combo = qobject_cast<QComboBox *>(values->cellWidget(row, 1));
    // The combo box is made on the first call for a row and only refilled on later ones, so the
    // connection below is made once. The table owns it from setCellWidget on.
    if (!combo) {
        combo = new QComboBox(values);
        ignoreUnfocusedWheel(combo);
        // Takes away the text editor of the cell, so that the value can be changed only through
        // the picks.
        values->item(row, 1)->setFlags(values->item(row, 1)->flags() & ~Qt::ItemIsEditable);
        values->setCellWidget(row, 1, combo);
        // The activated signal comes from a choice of the user, not from setCurrentIndex. The row
        // is found by its widget instead of a remembered number, which stays right when rows are
        // inserted or removed.
        connect(combo, &QComboBox::activated, this, [this, values, combo](int index) {
            for (int r = 0; r < values->rowCount(); ++r) {
                if (values->cellWidget(r, 1) == combo)
                    values->item(r, 1)->setText(combo->itemText(index));
            }
        });
    }
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(items);
    // Selects the row's present text again among the new picks. If it is no longer there the combo
    // box becomes blank but the text itself stays, so callers that drop a pick must clear or
    // rewrite the value themselves.
    combo->setCurrentIndex(combo->findText(settingValue(row), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void TfrmClientMan::addNotifyRow()
{
    QTableWidget *values = ui->veClientSettings;
    // With the 34 rows made in FormCreate the count is not above 34, so the row is inserted at
    // index 34. With 35 it is already there, which makes repeated calls harmless when going from
    // one client to another.
    if (values->rowCount() > R::NotifyEmail)
        return;
    values->insertRow(R::NotifyEmail);
    values->setItem(R::NotifyEmail, 0, fixedItem(notifyEmailKey()));
    values->setItem(R::NotifyEmail, 1, new QTableWidgetItem());
}

void TfrmClientMan::removeNotifyRow()
{
    QTableWidget *values = ui->veClientSettings;
    // The key is compared too, so nothing but the notify row can be removed. Calling this while
    // the row is absent does nothing.
    if (values->rowCount() > R::NotifyEmail && settingKey(R::NotifyEmail) == notifyEmailKey())
        values->removeRow(R::NotifyEmail);
}

KplRows TfrmClientMan::kplRows() const
{
    KplRows rows;
    const QTableWidget *kpl = ui->veKPLEntries;
    // Blank rows are included as pairs of empty texts; nothing is filtered here, although
    // setKplRows puts a blank row at the top.
    for (int row = 0; row < kpl->rowCount(); ++row) {
        const QTableWidgetItem *name = kpl->item(row, 0);
        const QTableWidgetItem *value = kpl->item(row, 1);
        rows.append({name ? name->text() : QString(), value ? value->text() : QString()});
    }
    return rows;
}

void TfrmClientMan::setKplRows(const KplRows &rows)
{
    QTableWidget *kpl = ui->veKPLEntries;
    // One blank row first, as a value list keeps, then one row per entry.
    kpl->setRowCount(1);
    // New items replace those of the row that setRowCount kept, which would otherwise still hold
    // its old texts. Two entries thus give three rows, the first of them blank.
    kpl->setItem(0, 0, new QTableWidgetItem());
    kpl->setItem(0, 1, new QTableWidgetItem());
    for (const auto &[name, value] : rows) {
        const int row = kpl->rowCount();
        kpl->insertRow(row);
        kpl->setItem(row, 0, new QTableWidgetItem(name));
        kpl->setItem(row, 1, new QTableWidgetItem(value));
    }
}

// ---- Showing the selected node ----

void TfrmClientMan::updateDeliveryContextButtons(bool enabled)
{
    ui->btnNewDC->setEnabled(enabled);
    ui->btnEditDC->setEnabled(enabled);
    ui->btnDeleteDC->setEnabled(enabled);
}

void TfrmClientMan::tvClientsGetSelectedIndex(QTreeWidgetItem *node)
{
    // Selecting the shown node again does nothing, so it does not overwrite what has been typed.
    if (!node || node == LastNode)
        return;
    // This must come before the show methods, because the grid and its titles are filled from
    // LastNode.
    LastNode = node;
    // A delivery context is created in an existing set, so the buttons are off for "[new set]"
    // alone. They stay on for "[new client]", whose set exists.
    const bool newSet = !node->parent() && isPlaceholder(node);
    updateDeliveryContextButtons(!newSet);
    if (node->parent())
        showClient(node);
    else
        showSet(node);
    // Taken after everything has been filled in, so that only later changes count as unsaved
    // edits.
    rememberShownState();
}

void TfrmClientMan::showSet(QTreeWidgetItem *node)
{
    // Filling the rows by code must not trigger the handlers for typed changes. The block lasts
    // until the method ends.
    const QSignalBlocker block(ui->veClientSettings);
    for (int row : {R::DatabaseServer, R::DatabaseName, R::ContentServer, R::ContentDirectory, R::ContentUrl,
                    R::DefaultDeliveryContext, R::DefaultTemplateCodepage, R::AssetryUrl,
                    R::AssetryThumbprint, R::GalleryPreview})
        setSettingValue(row, QString());
    setSettingKey(R::WebappUrl, webAppKey(false));
    setSettingValue(R::WebappUrl, QString());
    // The defaults are written first and the set's own policy, if it has one, over them. A set
    // without a policy and a new set therefore show the defaults.
    QStringList rows = settingRows();
    showDefaultPolicy(rows);
    setRows(rows);
    // The notify row is removed before the rows are read again below, so that the list for a set
    // has no entry for it.
    removeNotifyRow();

    const QVClientSet *set = setOf(node);
    if (set) {
        ui->lbTitle->setText(QStringLiteral("Set - ") + set->Name);
        setSettingValue(R::Name, set->Name);
        setSettingValue(R::StaticToken, boolText(set->StaticTokenEnabled));
        // Read again because the name and the token were written straight to the table; the older
        // list would put their former texts back in setRows.
        rows = settingRows();
        if (set->DefaultSettings) {
            showSettings(rows, *set->DefaultSettings, lookups());
            KplRows kpl;
            for (const auto &entry : set->DefaultSettings->QVKPLList)
                kpl.append({entry->Name, entry->Value});
            setKplRows(kpl);
        }
        if (set->ClientSetPasswordPolicy)
            showPolicy(rows, *set->ClientSetPasswordPolicy);
        setRows(rows);
    } else {
        setSettingValue(R::Name, QString());
        ui->lbTitle->setText(TranslateText(QStringLiteral("New Client Set")));
    }
    // The set's settings are in the rows by now, so null is passed and what remains is to refresh
    // the grid.
    showCommon(node, nullptr);
}

void TfrmClientMan::showClient(QTreeWidgetItem *node)
{
    const QSignalBlocker block(ui->veClientSettings);
    // The row must be there before settingRows is called, since the code below addresses its index
    // 34 in the list directly.
    addNotifyRow();
    setSettingKey(R::WebappUrl, webAppKey(true));
    // The checked contexts belong to the client shown before. They are collected anew below and
    // remain empty for a new client.
    SelectedDeliveryContexts.clear();
    setPickList(R::DefaultDeliveryContext, {});

    const QVClientSet *set = setOf(node);
    const QVClient *client = clientOf(node);
    if (client) {
        ui->lbTitle->setText(TranslateText(QStringLiteral("Client - ")) + client->Name);
        fetchLogo(*client);
        std::shared_ptr<QVClientSettings> settings;
        if (client->Settings) {
            // A copy is used because the client's own notify address is put into it for display,
            // which must not alter the stored record. The set's default settings in the other
            // branch are only read, so they are shared.
            settings = std::make_shared<QVClientSettings>(*client->Settings);
            settings->NotifyEmail = client->NotifyEmail;
        } else if (set && set->DefaultSettings) {
            settings = set->DefaultSettings;
        }
        QStringList rows = settingRows();
        if (client->PasswordPolicy)
            showPolicy(rows, *client->PasswordPolicy);
        rows[R::Name] = client->Name;
        rows[R::StaticToken] = boolText(client->StaticTokenEnabled);
        const ClientLookups names = lookups();
        if (const QString *name = databaseServerName(names, client->DBServerID))
            rows[R::DatabaseServer] = *name;
        rows[R::DatabaseName] = client->DBName;
        if (const QString *name = contentServerName(names, client->ContentServerID))
            rows[R::ContentServer] = *name;
        rows[R::ContentDirectory] = client->Directory;
        rows[R::ContentUrl] = client->ContentURL;
        QStringList picks;
        if (set) {
            // The loop runs over the set's contexts, so the picks come in the set's order and IDs
            // unknown to the set are left out. With contexts 4, 7 and 9 in the set and 9 and 4 at
            // the client, the result is 4 and 9.
            for (const auto &context : set->DeliveryContexts) {
                if (!context || !client->DeliveryContexts.contains(context->ID))
                    continue;
                SelectedDeliveryContexts.append(context->ID);
                picks.append(context->Name);
                if (context->ID == client->DefaultDC)
                    rows[R::DefaultDeliveryContext] = context->Name;
            }
        }
        // The values go in before the picks, because setPickList selects the entry that equals the
        // row's text at that moment.
        setRows(rows);
        setPickList(R::DefaultDeliveryContext, picks);
        showCommon(node, settings.get());
    } else {
        ui->lbTitle->setText(TranslateText(QStringLiteral("New Client")));
        QStringList rows = settingRows();
        // Only these rows are blanked. The others, such as the inbound domain and the default
        // language, keep the texts of the node shown before as a starting point.
        for (int row : {R::Name, R::DatabaseServer, R::DatabaseName, R::ContentServer, R::ContentDirectory,
                        R::ContentUrl, R::WebappUrl, R::DefaultDeliveryContext, R::AssetryUrl,
                        R::AssetryThumbprint, R::GalleryPreview, R::NotifyEmail})
            rows[row].clear();
        showDefaultPolicy(rows);
        // This follows showDefaultPolicy, which writes the token row too; the set's flag is to
        // win. Without a set it is false.
        rows[R::StaticToken] = boolText(set && set->StaticTokenEnabled);
        setRows(rows);
        showCommon(node, nullptr);
    }
}

void TfrmClientMan::showCommon(QTreeWidgetItem *node, const QVClientSettings *settings)
{
    Q_UNUSED(node);
    // The grid reads LastNode and SelectedDeliveryContexts, so both must be up to date before this
    // call.
    refreshDeliveryContextGrid();
    if (settings) {
        // The rows are read back from the table and the settings laid over them, so rows that the
        // settings do not touch keep what the caller wrote.
        QStringList rows = settingRows();
        showSettings(rows, *settings, lookups());
        setRows(rows);
        KplRows kpl;
        for (const auto &entry : settings->QVKPLList)
            kpl.append({entry->Name, entry->Value});
        setKplRows(kpl);
    }
    ui->veClientSettings->viewport()->update();
}

namespace {

// Writes the cell in place, so that the grid's selection stays where it is.
QTableWidgetItem *gridCell(QTableWidget *grid, int row, int column, const QString &text)
{
    QTableWidgetItem *item = grid->item(row, column);
    if (!item) {
        item = fixedItem(text);
        grid->setItem(row, column, item);
    } else if (item->text() != text) {
        item->setText(text);
    }
    return item;
}

// The set's clients bound to the delivery context, each marked "*" where it is the default.
QString clientsOfContext(const QVClientSet &set, qint32 id)
{
    // Example: if client A has the context as its default and client B is merely bound to it, the
    // text is "A*, B". A context without clients gives an empty text.
    QStringList names;
    for (const auto &client : set.Clients) {
        if (client && client->DeliveryContexts.contains(id))
            names.append(client->DefaultDC == id ? client->Name + QLatin1Char('*') : client->Name);
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

void TfrmClientMan::refreshDeliveryContextTitles()
{
    QTableWidget *grid = ui->grdDeliveryContexts;
    QString clientTitle, nameTitle, clientsTitle;
    // Nothing is drawn while "[new set]" or no node is shown.
    if (setOf(LastNode)) {
        // The first column shows check boxes for a client only, so it has no title while a set is
        // shown. A new client has no record yet and its title is taken from the name row.
        if (LastNode->parent()) {
            const QVClient *client = clientOf(LastNode);
            clientTitle = client ? client->Name : settingValue(R::Name);
        }
        nameTitle = TranslateText(QStringLiteral("Name"));
        clientsTitle = TranslateText(QStringLiteral("Clients (*default)"));
    }
    const QString titles[] = {clientTitle, nameTitle, clientsTitle};
    for (int column = 0; column < 3; ++column) {
        QTableWidgetItem *title = grid->horizontalHeaderItem(column);
        if (title->text() != titles[column])
            title->setText(titles[column]);
    }
}

void TfrmClientMan::refreshDeliveryContextGrid()
{
    const QVClientSet *set = setOf(LastNode);
    QTableWidget *grid = ui->grdDeliveryContexts;
    const int count = set ? int(set->DeliveryContexts.size()) : 0;
    // The title row and one row per delivery context, one empty row when there is none.
    grid->setRowCount(std::max(count, 1));
    // Boxes belong to client nodes, "[new client]" included. LastNode can be used without a test
    // here, because a set was found through it.
    const bool boxes = set && LastNode->parent();
    for (int row = 0; row < grid->rowCount(); ++row) {
        const auto context = row < count ? set->DeliveryContexts[row] : nullptr;
        QTableWidgetItem *box = gridCell(grid, row, 0, QString());
        if (context && boxes)
            box->setData(CheckBoxRole,
                         SelectedDeliveryContexts.contains(context->ID) ? Qt::Checked : Qt::Unchecked);
        else
            box->setData(CheckBoxRole, QVariant());
        gridCell(grid, row, 1, context ? context->Name : QString());
        gridCell(grid, row, 2, context ? clientsOfContext(*set, context->ID) : QString());
    }
    refreshDeliveryContextTitles();
    grid->viewport()->update();
}

void TfrmClientMan::rebuildDefaultContextPicks()
{
    const QVClientSet *set = setOf(LastNode);
    QStringList picks;
    if (set) {
        // Only checked contexts can become the default, and they are offered in the set's order,
        // not in that of the checking. The row's present value is left to the caller.
        for (const auto &context : set->DeliveryContexts) {
            if (context && SelectedDeliveryContexts.contains(context->ID))
                picks.append(context->Name);
        }
    }
    setPickList(R::DefaultDeliveryContext, picks);
}

void TfrmClientMan::ToggleDeliveryContext(int index)
{
    if (!LastNode || !LastNode->parent())
        return;
    const QVClientSet *set = setOf(LastNode);
    if (!set || index < 0 || index >= set->DeliveryContexts.size())
        return;
    const auto &context = set->DeliveryContexts[index];
    // One call both tests and unchecks: removeOne tells whether the ID was in the list, and if it
    // was not, it is added.
    const bool removed = SelectedDeliveryContexts.removeOne(context->ID);
    if (!removed)
        SelectedDeliveryContexts.append(context->ID);
    // The picks are rebuilt before the value is set, since setSettingValue must find the name
    // among them.
    rebuildDefaultContextPicks();
    const QSignalBlocker block(ui->veClientSettings);
    // Unchecking the default clears it, and checking a context while there is no default makes it
    // the default. Checking A and then B leaves A as the default; unchecking A then leaves it
    // empty although B is still checked.
    if (removed && settingValue(R::DefaultDeliveryContext) == context->Name)
        setSettingValue(R::DefaultDeliveryContext, QString());
    else if (!removed && settingValue(R::DefaultDeliveryContext).isEmpty())
        setSettingValue(R::DefaultDeliveryContext, context->Name);
    refreshDeliveryContextGrid();
}

void TfrmClientMan::grdDeliveryContextsMouseDown(Qt::MouseButton button, const QPoint &pos)
{
    if (button != Qt::LeftButton)
        return;
    QTableWidget *grid = ui->grdDeliveryContexts;
    const QModelIndex cell = grid->indexAt(pos);
    // A press outside the cells stores -1, so the release that follows toggles nothing. The
    // repaint shows the pressed box as sunken.
    DownCol = cell.isValid() ? cell.column() : -1;
    DownRow = cell.isValid() ? cell.row() : -1;
    grid->viewport()->update();
}

void TfrmClientMan::grdDeliveryContextsMouseUp(Qt::MouseButton button, const QPoint &pos)
{
    QTableWidget *grid = ui->grdDeliveryContexts;
    // The third column takes what the first two leave. A viewport 398 wide with columns of 32 and
    // 164 gives 398 - 32 - 164 - 3 = 199. If nothing is left, the column keeps its width.
    const int rest = grid->viewport()->width() - grid->columnWidth(0) - grid->columnWidth(1) - 3;
    if (rest > 0)
        grid->setColumnWidth(2, rest);
    // As with a normal button, the press and the release must fall on the same cell of column 0.
    // Dragging off the box before letting go cancels the change.
    if (button == Qt::LeftButton && DownCol == 0 && DownRow >= 0) {
        const QModelIndex cell = grid->indexAt(pos);
        if (cell.isValid() && cell.column() == DownCol && cell.row() == DownRow)
            ToggleDeliveryContext(DownRow);
    }
    // Reset for every button and also when nothing was toggled, so that no box stays sunken and an
    // old press cannot pair with a later release.
    DownCol = -1;
    DownRow = -1;
    grid->viewport()->update();
}

int TfrmClientMan::selectedDeliveryContextIndex() const
{
    const QVClientSet *set = setOf(LastNode);
    const QList<QTableWidgetSelectionRange> ranges = ui->grdDeliveryContexts->selectedRanges();
    if (!set || ranges.isEmpty())
        return -1;
    int top = ranges.first().topRow();
    for (const auto &range : ranges)
        top = std::min(top, range.topRow());
    // The blank row of a set without contexts can be selected as well. Its index 0 is not below
    // the size 0, so the result is -1, as it is for a null entry.
    return top >= 0 && top < set->DeliveryContexts.size() && set->DeliveryContexts[top] ? top : -1;
}

bool TfrmClientMan::askDeliveryContext(const QVClientSet &set,
                                       const std::shared_ptr<QVDeliveryContext> &edited, QString &name,
                                       QList<qint32> &vmtaIds)
{
    auto dialog = std::make_unique<TfrmDeliveryContext>(frmMain ? static_cast<QWidget *>(frmMain) : window());
    applyWindowSkin(dialog.get());
    // The dialog gets its data before it runs. A null context means a new one is being created.
    dialog->EditedContext = edited;
    dialog->MTAServers = MTAServers;
    dialog->SetVMTAs = set.VMTAs;
    // On any other result than OK the caller's name and IDs are left as they were.
    if (execModal(dialog.get()) != ModalResult::Ok)
        return false;
    name = dialog->ui->txtName->text();
    vmtaIds = dialog->ChosenVMTAIDs;
    return true;
}

void TfrmClientMan::btnNewDCClick()
{
    QVClientSet *set = setOf(LastNode);
    if (!set)
        return;
    // A context is made from the set's VMTAs, so without any the dialog is not opened.
    if (set->VMTAs.isEmpty()) {
        MessageDlg(TranslateText(QStringLiteral("There are no VMTAs associated with this client set.")),
                   MsgDlgType::Error, MsgDlgBtn::OK);
        return;
    }
    QString name;
    QList<qint32> vmtaIds;
    if (!askDeliveryContext(*set, nullptr, name, vmtaIds))
        return;
    // The server assigns the ID, so the record is added to the set only after the call has
    // returned. It goes to the end of the list and is not checked for the client that is shown.
    const qint32 id = Session().ClientManager2Service->CreateDeliveryContext(Session().SessionToken(),
                                                                             set->ID, name, vmtaIds);
    auto context = std::make_shared<QVDeliveryContext>();
    context->ID = id;
    context->Name = name;
    context->VMTAIDs = vmtaIds;
    set->DeliveryContexts.append(context);
    refreshDeliveryContextGrid();
}

void TfrmClientMan::btnEditDCClick()
{
    QVClientSet *set = setOf(LastNode);
    const int index = selectedDeliveryContextIndex();
    if (!set || index < 0)
        return;
    const auto context = set->DeliveryContexts[index];
    QString name;
    QList<qint32> vmtaIds;
    if (!askDeliveryContext(*set, context, name, vmtaIds))
        return;
    Session().ClientManager2Service->UpdateDeliveryContext(Session().SessionToken(), context->ID, set->ID,
                                                           name, vmtaIds);
    // The old name is kept before the record changes, because the default row knows its context by
    // name alone.
    const QString oldName = context->Name;
    context->Name = name;
    context->VMTAIDs = vmtaIds;
    // The default is read back by its name on Save: a renamed one must still be found.
    if (SelectedDeliveryContexts.contains(context->ID)) {
        // Example: "Main" is the default and becomes "Primary". The row still says "Main", which
        // equals the old name; the picks are rebuilt with "Primary" and then the row is set to it.
        // In the reverse order the combo box would not find the new name.
        const bool wasDefault = settingValue(R::DefaultDeliveryContext) == oldName;
        rebuildDefaultContextPicks();
        if (wasDefault) {
            const QSignalBlocker block(ui->veClientSettings);
            setSettingValue(R::DefaultDeliveryContext, name);
        }
    }
    refreshDeliveryContextGrid();
}

void TfrmClientMan::btnDeleteDCClick()
{
    QVClientSet *set = setOf(LastNode);
    const int index = selectedDeliveryContextIndex();
    if (!set || index < 0)
        return;
    // This copy of the shared pointer keeps the record alive after it has left the list, since its
    // name is needed again further down.
    const auto context = set->DeliveryContexts[index];
    const qint32 id = context->ID;
    // Gone for good, and with it the clients' binding to it: asked first, naming who uses it.
    QString question = TranslateText(QStringLiteral("Are you sure you want to delete the delivery context")) +
                       QStringLiteral(" \"") + context->Name + QStringLiteral("\"?");
    QStringList users;
    for (const auto &client : std::as_const(set->Clients)) {
        if (client && client->DeliveryContexts.contains(id))
            users.append(QLatin1Char('"') + client->Name + QLatin1Char('"'));
    }
    if (!users.isEmpty())
        question += QLatin1Char(' ') + TranslateText(QStringLiteral("These clients use it:")) +
                    QLatin1Char(' ') + users.join(QStringLiteral(", ")) + QLatin1Char('.');
    if (MessageDlg(question, MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No}) != ModalResult::Yes)
        return;
    // The server goes first; the window's records are changed only once it has carried out the
    // deletion.
    Session().ClientManager2Service->DeleteDeliveryContext(Session().SessionToken(), id, set->ID);

    set->DeliveryContexts.removeAt(index);
    // The server dropped it from its clients; so does the window's copy.
    for (const auto &client : std::as_const(set->Clients)) {
        if (!client)
            continue;
        client->DeliveryContexts.removeAll(id);
        // A default of 0 means that the client has none.
        if (client->DefaultDC == id)
            client->DefaultDC = 0;
    }
    // More than zero removed means the client shown had the context checked, so its picks and
    // possibly its default have to follow. With nothing removed the rows are left alone.
    if (SelectedDeliveryContexts.removeAll(id) > 0) {
        const bool wasDefault = settingValue(R::DefaultDeliveryContext) == context->Name;
        rebuildDefaultContextPicks();
        if (wasDefault) {
            const QSignalBlocker block(ui->veClientSettings);
            setSettingValue(R::DefaultDeliveryContext, QString());
        }
    }
    refreshDeliveryContextGrid();
}

void TfrmClientMan::veClientSettingsStringsChange()
{
    QTableWidget *values = ui->veClientSettings;
    // Names are derived only while the name of a "[new client]" is typed. An existing client keeps
    // its database and directory when renamed, and a change to the content domain takes effect
    // here with the next change of the name.
    if (values->currentRow() != R::Name || !LastNode || !LastNode->parent() || !isPlaceholder(LastNode))
        return;
    const QString name = settingValue(R::Name);
    // Clearing the name leaves the values derived last in place.
    if (name.isEmpty())
        return;
    const DerivedClientNames derived = deriveClientNames(name, settingValue(R::ContentDomain));
    m_deriving = true;
    // Lowers the flag on leaving the method by any way, an exception included; a flag left up
    // would switch the derivation off for good.
    struct Attach
    {
        bool &flag;
        ~Attach() { flag = false; }
    } attach{m_deriving};
    // The three rows are overwritten on every change of the name, including what was typed into
    // them by hand in the meantime.
    setSettingValue(R::DatabaseName, derived.databaseName);
    setSettingValue(R::ContentDirectory, derived.directory);
    setSettingValue(R::ContentUrl, derived.contentUrl);
    values->viewport()->update();
    ui->grdDeliveryContexts->viewport()->update();
}

// ---- Logo ----

void TfrmClientMan::clearLogo()
{
    // The picture, the label, the bytes and the file name belong together and are reset together.
    // The picture decides whether there is something to save to disk, while the bytes and the name
    // go to the server.
    m_logo = QImage();
    ui->imgIcon->clear();
    LogoBytes = QByteArray(1, '\0');
    LogoFileName.clear();
}

void TfrmClientMan::setLogo(const QByteArray &bytes, const QString &fileName)
{
    // The format comes from the bytes: a name ending in "g" may hold a PNG as well as a JPEG.
    const QImage image = decodeLogo(bytes);
    // The check comes before any member is changed, so an unreadable file leaves the present logo
    // as it was.
    if (image.isNull())
        throw std::runtime_error(
            QStringLiteral("The logo \"%1\" is no picture that can be read.").arg(fileName).toStdString());
    m_logo = image;
    // The scaled picture is for display alone. The bytes are kept unchanged for saving, so showing
    // a logo does not alter it.
    ui->imgIcon->setPixmap(
        QPixmap::fromImage(image.scaled(ui->imgIcon->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    LogoBytes = bytes;
    LogoFileName = fileName;
}

void TfrmClientMan::fetchLogo(const QVClient &client)
{
    if (client.Icon.isEmpty()) {
        clearLogo();
        return;
    }
    QString url = client.ContentURL;
    // Exactly one slash is wanted between the parts: the content address X with the icon "a.gif"
    // gives "X/images/a.gif", whether or not X already ends in a slash.
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    url += QStringLiteral("images/") + client.Icon;
    std::unique_ptr<QBuffer> stream;
    // A logo that cannot be fetched is treated as absent and not as an error, so that the client's
    // other data can still be shown.
    if (!HttpGet(url, stream) || !stream) {
        clearLogo();
        return;
    }
    const QByteArray bytes = stream->data();
    // Tested here first because setLogo throws on unreadable bytes, which would break off the
    // display of the client.
    if (decodeLogo(bytes).isNull()) {
        clearLogo();
        return;
    }
    setLogo(bytes, client.Icon);
}

void TfrmClientMan::btnLoadIconClick()
{
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(LogoFilter);
    if (execModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot read \"%1\".").arg(path).toStdString());
    // Only the bare file name is kept, without its folder. It becomes the client's Icon on Save,
    // and fetchLogo later appends it to the images address.
    setLogo(file.readAll(), QFileInfo(path).fileName());
}

void TfrmClientMan::btnSaveIconClick()
{
    // The picture is tested and not LogoBytes, which holds one byte even without a logo.
    if (m_logo.isNull())
        return;
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(LogoFilter);
    dialog.selectFile(LogoFileName);
    if (execModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The bytes as they came, so the file keeps the logo's own format whatever its name.
    QFile file(dialog.selectedFiles().first());
    // Writing fewer bytes than there are counts as a failure too, so a full disk is reported. An
    // existing file is emptied first and keeps no remainder of a longer one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(LogoBytes) != LogoBytes.size())
        throw std::runtime_error(QStringLiteral("Cannot write \"%1\".").arg(file.fileName()).toStdString());
}

void TfrmClientMan::btnClearIconClick()
{
    clearLogo();
}

// ---- Save and delete ----

void TfrmClientMan::showError(const QString &text)
{
    MessageDlg(TranslateText(text), MsgDlgType::Error, MsgDlgBtn::OK);
}

void TfrmClientMan::btnSaveClick()
{
    QTreeWidgetItem *node = LastNode;
    if (!node)
        return;
    // The rows are read once and handed on, so the values that are sent are the same ones that
    // were checked.
    const QStringList rows = settingRows();
    if (const QString message = checkCommonRows(rows); !message.isEmpty()) {
        showError(message);
        return;
    }
    const bool saved = node->parent() ? saveClient(node, rows) : saveSet(node, rows);
    // The snapshot is renewed only after a successful save. When a check fails the edits still
    // count as unsaved and mayLeaveModule asks about them.
    if (saved) {
        refreshDeliveryContextGrid();
        rememberShownState();
    }
}

bool TfrmClientMan::saveSet(QTreeWidgetItem *node, const QStringList &rows)
{
    QVSession &session = Session();
    const QString &token = session.SessionToken();
    const bool flag = TextToBool(rowValue(rows, R::StaticToken));
    const auto settings = buildClientSettings(rows, kplRows(), lookups());
    // A placeholder means that the set has to be created. After that the same node stands for the
    // new record and takes the update path below on the next save.
    if (isPlaceholder(node)) {
        auto set = std::make_shared<QVClientSet>();
        set->Name = rowValue(rows, R::Name);
        set->DefaultSettings = settings;
        set->StaticTokenEnabled = flag;
        set->ID = session.ClientManager2Service->CreateClientSet(token, set->Name, settings, flag);
        // The set exists now: the node becomes its record before anything else can fail, so a second
        // Save updates it instead of creating another.
        ClientSets.append(set);
        {
            // The positions still agree: with two sets the placeholder was node 2, and the
            // appended record has index 2 as well. The node needs a "[new client]" child of its
            // own, and a fresh "[new set]" follows at the end.
            const QSignalBlocker block(ui->tvClients);
            node->setText(0, set->Name);
            node->setData(0, ImageIndexRole, 0);
            addNode(node, newClientText(), 1);
            addNode(nullptr, newSetText(), 1);
        }
        ui->lbTitle->setText(QStringLiteral("Set - ") + set->Name);
        updateDeliveryContextButtons(true);
        // The policy goes in a second call because it carries the set's ID, which is known only
        // after the creation.
        auto policy = buildClientSetPasswordPolicy(rows);
        policy->ClientSetID = set->ID;
        session.ClientManager2Service->UpdateClientSetPasswordPolicy(token, policy);
        set->ClientSetPasswordPolicy = policy;
        return true;
    }
    QVClientSet *set = setOf(node);
    if (!set)
        return false;
    const auto policy = buildClientSetPasswordPolicy(rows);
    session.ClientManager2Service->UpdateClientSet(token, set->ID, rowValue(rows, R::Name), settings, policy,
                                                   flag);
    // The record is changed after the server call, so it keeps its old values if the call fails.
    set->Name = rowValue(rows, R::Name);
    set->DefaultSettings = settings;
    policy->ClientSetID = set->ID;
    set->ClientSetPasswordPolicy = policy;
    set->StaticTokenEnabled = flag;
    node->setText(0, set->Name);
    return true;
}

bool TfrmClientMan::saveClient(QTreeWidgetItem *node, const QStringList &rows)
{
    QVClientSet *set = setOf(node);
    if (!set)
        return false;
    const QList<qint32> contexts = SelectedDeliveryContexts;
    // The row holds a name, the server takes an ID. An empty or unknown name gives 0, and of two
    // contexts with the same name the first one is taken.
    const qint32 defaultDc = deliveryContextIdByName(*set, rowValue(rows, R::DefaultDeliveryContext));
    if (const QString message = checkClientRows(rows, contexts, defaultDc, LogoFileName);
        !message.isEmpty()) {
        showError(message);
        return false;
    }
    QVSession &session = Session();
    const QString &token = session.SessionToken();
    const bool flag = TextToBool(rowValue(rows, R::StaticToken));
    if (isPlaceholder(node)) {
        // The record comes with its settings and its password policy, both of which are used
        // below. What does not come from the rows, such as the logo name, the contexts and the
        // set, is added here.
        auto client = buildClient(rows, kplRows(), lookups());
        client->Icon = LogoFileName;
        client->DeliveryContexts = contexts;
        client->DefaultDC = defaultDc;
        client->SetID = set->ID;
        // Copied to the client itself as well, because showClient takes the address from there and
        // not from the settings.
        client->NotifyEmail = client->Settings->NotifyEmail;
        // The object lives until this branch returns, so it covers the creation and the policy
        // call.
        TPacifier busy(this, true, TranslateText(QStringLiteral("Creating client...")), true);
        client->ID = session.ClientManager2Service->CreateClient(
            token, set->ID, client->Name, client->ContentServerID, client->ContentURL, client->Directory,
            client->DBServerID, client->DBName, LogoBytes, LogoFileName, contexts, defaultDc,
            client->Settings, flag);
        // The client exists now: the node becomes its record at once, so that a failed policy call
        // never leads a second Save into a second client.
        client->PasswordPolicy->ClientID = client->ID;
        set->Clients.append(client);
        {
            // As for sets, the former placeholder has the index of the record just appended, and a
            // new placeholder follows it as the last child.
            const QSignalBlocker block(ui->tvClients);
            node->setText(0, client->Name);
            node->setData(0, ImageIndexRole, 0);
            addNode(node->parent(), newClientText(), 1);
        }
        ui->lbTitle->setText(TranslateText(QStringLiteral("Client - ")) + client->Name);
        session.ClientManager2Service->UpdateClientPasswordPolicy(token, client->PasswordPolicy);
        return true;
    }
    QVClient *client = clientOf(node);
    if (!client)
        return false;
    const auto settings = buildClientSettings(rows, kplRows(), lookups());
    const auto policy = buildPasswordPolicy(rows);
    policy->ClientID = client->ID;
    {
        // The inner block limits the wait cursor to the server call. The database and content
        // servers, the directory and the content address are arguments of CreateClient and not of
        // this call.
        WaitCursor wait;
        session.ClientManager2Service->UpdateClient(token, client->ID, set->ID, rowValue(rows, R::Name),
                                                    LogoBytes, LogoFileName, contexts, defaultDc, settings,
                                                    policy, flag);
    }
    // Keep what the server now holds, so that selecting the client again shows it.
    client->Name = rowValue(rows, R::Name);
    client->Icon = LogoFileName;
    client->DeliveryContexts = contexts;
    client->DefaultDC = defaultDc;
    client->Settings = settings;
    client->NotifyEmail = settings->NotifyEmail;
    client->PasswordPolicy = policy;
    client->StaticTokenEnabled = flag;
    node->setText(0, client->Name);
    ui->lbTitle->setText(TranslateText(QStringLiteral("Client - ")) + client->Name);
    return true;
}

// ---- Unsaved edits ----

QString TfrmClientMan::editState() const
{
    // Everything that can be edited is put into one text, so that two states can be compared at
    // once. The logo's bytes are compared separately.
    QStringList parts = settingRows();
    for (const auto &[name, value] : kplRows())
        parts << name << value;
    // The order of checking does not matter to what the client may use.
    QList<qint32> contexts = SelectedDeliveryContexts;
    // The copy is sorted, so checking 7 and then 4 equals 4 and then 7, and unchecking and
    // rechecking a context does not count as an edit.
    std::sort(contexts.begin(), contexts.end());
    for (qint32 id : std::as_const(contexts))
        parts << QString::number(id);
    parts << LogoFileName;
    // A control character separates the parts, because a plain join could hide an edit: "ab" and
    // "c" would otherwise give the same text as "a" and "bc".
    return parts.join(QChar(0x1f));
}

void TfrmClientMan::rememberShownState()
{
    m_shownState = editState();
    m_shownLogo = LogoBytes;
}

void TfrmClientMan::commitOpenEditors()
{
    for (QTableWidget *table : {ui->veClientSettings, ui->veKPLEntries}) {
        // Text in an open cell editor has not reached the item yet, so editState would miss it.
        // Committing writes it to the table; without a current cell there is no editor and nothing
        // happens.
        const QModelIndex index = table->currentIndex();
        // Only a text editor: the pick rows' combo boxes are the cells' own widgets, not editors.
        if (auto *editor = qobject_cast<QLineEdit *>(table->indexWidget(index)))
            Q_EMIT table->itemDelegateForIndex(index)->commitData(editor);
    }
}

bool TfrmClientMan::hasUnsavedEdits() const
{
    // Without a shown node there is nothing to lose. The comparison is with the values last shown
    // or saved, so an edit that has been undone by hand does not count.
    return LastNode && (editState() != m_shownState || LogoBytes != m_shownLogo);
}

bool TfrmClientMan::mayLeaveModule()
{
    // Must come before the comparison, or a value still being typed would be lost without a
    // question.
    commitOpenEditors();
    if (!hasUnsavedEdits())
        return true;
    const QString question = LastNode->parent()
                                 ? QStringLiteral("Discard the changes made to this client?")
                                 : QStringLiteral("Discard the changes made to this client set?");
    return confirmYesNo(TranslateText(question));
}

void TfrmClientMan::btnDeleteClick()
{
    QTreeWidgetItem *node = LastNode;
    // A placeholder has no record on the server, so there is nothing to delete.
    if (!node || isPlaceholder(node))
        return;
    if (node->parent())
        deleteClient(node);
    else
        deleteSet(node);
}

void TfrmClientMan::selectCurrentNode()
{
    QTreeWidget *tree = ui->tvClients;
    // The window follows the selection and not the current item, so the node that has become
    // current is selected explicitly. Without a current node nothing is done.
    if (QTreeWidgetItem *next = tree->currentItem())
        tree->setCurrentItem(next, 0, QItemSelectionModel::ClearAndSelect);
}

void TfrmClientMan::deleteSet(QTreeWidgetItem *node)
{
    const int index = ui->tvClients->indexOfTopLevelItem(node);
    if (index < 0 || index >= ClientSets.size())
        return;
    const auto set = ClientSets[index];
    // A set that still has clients is refused, and the message names them; they must be deleted
    // first.
    if (!set->Clients.isEmpty()) {
        QStringList names;
        for (const auto &client : std::as_const(set->Clients))
            names.append(QLatin1Char('"') + client->Name + QLatin1Char('"'));
        MessageDlg(TranslateText(QStringLiteral("Set is not empty.")) + QLatin1Char(' ') +
                       TranslateText(QStringLiteral("These clients use it:")) + QLatin1Char(' ') +
                       names.join(QStringLiteral(", ")) + QLatin1Char('.'),
                   MsgDlgType::Error, MsgDlgBtn::OK);
        return;
    }
    // A set is gone for good once deleted, so it is asked first like a client.
    const QString question = TranslateText(QStringLiteral("Are you sure you want to delete the client set")) +
                             QStringLiteral(" \"") + set->Name + QStringLiteral("\"?");
    if (MessageDlg(question, MsgDlgType::Error, {MsgDlgBtn::Yes, MsgDlgBtn::No}) != ModalResult::Yes)
        return;
    Session().ClientManager2Service->DeleteClientSet(Session().SessionToken(), set->ID);
    // The record and its node leave at the same index, which keeps the positions of the following
    // sets in step.
    ClientSets.removeAt(index);
    // Cleared before the node is freed, so that no handler goes on to use a deleted node.
    LastNode = nullptr;
    // The tree then selects another node, which the selection hook shows.
    std::unique_ptr<QTreeWidgetItem> gone(ui->tvClients->takeTopLevelItem(index));
    // Taking the node out of the tree hands over its ownership, so it is freed here together with
    // its placeholder child.
    gone.reset();
    selectCurrentNode();
}

void TfrmClientMan::deleteClient(QTreeWidgetItem *node)
{
    QVClientSet *set = setOf(node);
    // The parent can be used untested because btnDeleteClick calls this for child nodes only. The
    // index serves both the set's client list and the tree.
    const int index = node->parent()->indexOfChild(node);
    if (!set || index < 0 || index >= set->Clients.size())
        return;
    const auto client = set->Clients[index];
    const QString question = TranslateText(QStringLiteral("Are you sure you want to delete the client")) +
                             QStringLiteral(" \"") + client->Name + QStringLiteral("\"?");
    if (MessageDlg(question, MsgDlgType::Error, {MsgDlgBtn::Yes, MsgDlgBtn::No}) != ModalResult::Yes)
        return;
    Session().ClientManager2Service->DeleteClient(Session().SessionToken(), client->ID);
    // As with a set, the server deletes first, then the record goes, LastNode is cleared and the
    // node is taken out and freed.
    set->Clients.removeAt(index);
    LastNode = nullptr;
    std::unique_ptr<QTreeWidgetItem> gone(node->parent()->takeChild(index));
    gone.reset();
    selectCurrentNode();
}
