/*
 * Offers the session's variables, events, content items and mailing list fields in a dialog and
 * puts the chosen one into the editor as a token. FormShow fills the controls, and a press in the
 * tree loads lists and then fields on demand. A button handler takes the current row or node,
 * looks up the session object behind it, lets ContentTokens build the text and hands that to
 * insertToken, which writes it and closes the dialog with Ok. Rows are matched to session entries
 * by position, so the session's lists must not be reordered while the dialog is open.
 */
#include "content/editors/frmInsertIDs.h"

#include "content/variables/ContentTokens.h"

#include "foundation/WindowHelpers.h"
#include "shell/WindowPlacement.h"

#include "server/QVUtils.h"
#include "server/WsCreativeBuilder.h"
#include "server/WsListManager.h"

#include "foundation/ControlHelpers.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/XPButton.h"
#include "foundation/frmShowQVMessage.h"
#include "ui_frmInsertIDs.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextCursor>

using namespace QVWebServices;

namespace {

// The fallback text is read as Latin-1, so a literal passed here must not hold UTF-8 sequences.
QString phrase(const char *key, const char *text)
{
    return TranslatePhrase("frmInsertIDs", key, QString::fromLatin1(text));
}

QIcon listIcon(int index)
{
    static const QStyle::StandardPixmap pixmaps[] = {QStyle::SP_FileIcon, QStyle::SP_FileDialogDetailedView,
                                                     QStyle::SP_DirIcon, QStyle::SP_ArrowRight};
    // The index is clamped to the table: -1 gives the first pixmap and 7 the last, so a wrong
    // number cannot read outside the array.
    return QApplication::style()->standardIcon(pixmaps[qBound(0, index, 3)]);
}

QIcon treeIcon(int index)
{
    return QApplication::style()->standardIcon(index == 0   ? QStyle::SP_DirClosedIcon
                                               : index == 1 ? QStyle::SP_DirOpenIcon
                                                            : QStyle::SP_FileIcon);
}

void addItem(QListWidget *list, const QString &text, int icon)
{
    auto *item = new QListWidgetItem(listIcon(icon), text, list);
    // The height is fixed at 20 pixels. The width of 0 keeps a long text from widening the list's
    // contents, so it is elided at the right edge instead.
    item->setSizeHint(QSize(0, 20));
}

// Sets the image number and the icon together, so that what ImageRole reports stays in step with
// what the tree shows.
void setImage(QTreeWidgetItem *node, int image)
{
    node->setData(0, TfrmInsertIDs::ImageRole, image);
    node->setIcon(0, treeIcon(image));
}

} // namespace

TfrmInsertIDs::TfrmInsertIDs(TokenInsertTarget target, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowCloseButtonHint), m_target(std::move(target)),
      ui(std::make_unique<Ui::TfrmInsertIDs>())
{
    ui->setupUi(this);
    ui->PageControl1->setCurrentIndex(0);
    for (QListWidget *list : {ui->lbVars, ui->lbActions, ui->lbViewlinks, ui->lbFields}) {
        list->setIconSize(QSize(18, 18));
        list->setTextElideMode(Qt::ElideRight);
    }
    ui->tvLists->setIconSize(QSize(18, 18));
    ui->tvLists->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(ui->XPButton1, &QPushButton::clicked, this, &TfrmInsertIDs::XPButton1Click);
    connect(ui->XPButton2, &QPushButton::clicked, this, &TfrmInsertIDs::XPButton2Click);
    connect(ui->XPButton3, &QPushButton::clicked, this, &TfrmInsertIDs::XPButton3Click);
    connect(ui->XPButton6, &QPushButton::clicked, this, &TfrmInsertIDs::XPButton6Click);
    connect(ui->XPButton7, &QPushButton::clicked, this, &TfrmInsertIDs::XPButton7Click);
    connect(ui->XPButton5, &QPushButton::clicked, this, &TfrmInsertIDs::XPButton5Click);
    connect(ui->XPButton4, &QPushButton::clicked, this, &TfrmInsertIDs::XPButton4Click);
    // Qt makes the pressed item current before it emits itemPressed, so the handler can rely on
    // currentItem() and needs no argument.
    connect(ui->tvLists, &QTreeWidget::itemPressed, this,
            [this] { guarded([this] { tvListsMouseDown(); }); });
}

// Defined here because the header only forward-declares the Ui class, and unique_ptr needs the
// complete type to delete it.
TfrmInsertIDs::~TfrmInsertIDs() = default;

void TfrmInsertIDs::setVisible(bool visible)
{
    showThenRunShowHandler(this, visible, centreOnMainWindow, [this] { FormShow(); });
}

void TfrmInsertIDs::FormShow()
{
    TranslateControl(this);
    QVSession &s = Session();
    // Without a current creative nothing is fetched and the variables stay unlisted; the other
    // controls below are filled from what the session already holds.
    if (s.CurrentCreativeID != 0) {
        WsGetBuilderCreativeVariables(s.CurrentCreativeID);
        // A null variable still gets a row, because XPButton1Click uses the row number as the
        // position in BuilderVariables. Skipping it would shift the rows after it.
        for (const auto &variable : s.BuilderVariables)
            addItem(ui->lbVars, TranslateText(variable ? variable->Name : QString()), 1);
        WsGetCreativeTemplates(s.CurrentCreativeID);
        WsGetCreativeEvents(s.CurrentCreativeID);
        WsGetSharedEvents(s.CurrentCreativeID);
        WsGetSharedVariables(s.CurrentCreativeID);
        const auto listManager = GetQVListManagerSoap(s.WebServiceBasePath);
        s.ListTreeCategories = listManager->GetListCategories(s.SessionToken());
    }
    for (const auto &event : s.CreativeEvents)
        addItem(ui->lbActions, TranslateText(event ? event->Name : QString()), 3);
    // An item with ID 12 named Welcome is listed as "(12) Welcome".
    for (const auto &item : s.CreativeTemplates) {
        if (item)
            addItem(ui->lbViewlinks, QStringLiteral("(%1) %2").arg(item->ID).arg(item->Name), 0);
    }
    // This entry stands for no element of CreativeTemplates; chosenContent recognises it by its
    // text.
    addItem(ui->lbViewlinks, ContentTokens::viewLinkItem(), 0);
    for (int i = 0; i < s.ListTreeCategories.size(); ++i) {
        const auto &category = s.ListTreeCategories.at(i);
        auto *node = new QTreeWidgetItem(ui->tvLists, QStringList(category ? category->Name : QString()));
        // The key is the category's position in ListTreeCategories and not its row in the tree,
        // since rows move up when tvListsMouseDown removes an empty category.
        node->setData(0, StateIndexRole, i);
        setImage(node, 0);
    }
}

void TfrmInsertIDs::tvListsMouseDown()
{
    QTreeWidgetItem *node = ui->tvLists->currentItem();
    if (!node)
        return;
    QVSession &s = Session();
    // A node without a parent is a category and its key is a position; a node below one is a list
    // and its key is the list's ID. Both are stored under the same role, so this test must come
    // before the key is used.
    if (!node->parent()) {
        // Lists already loaded are kept, so pressing the category again neither asks the server
        // nor adds them twice.
        if (node->childCount() > 0)
            return;
        const int position = node->data(0, StateIndexRole).toInt();
        if (position < 0 || position >= s.ListTreeCategories.size() || !s.ListTreeCategories.at(position))
            return;
        SetStatus(2, phrase("frmstring1", "Getting Lists"));
        WsGetLists(s.ListTreeCategories.at(position)->ID, {QVListType::QVLT_RECIPIENT}, s.SessionToken(),
                   s.PickerLists);
        SetStatus(2, phrase("frmstring2", "Received Lists"));
        if (s.PickerLists.isEmpty()) {
            // takeTopLevelItem hands over ownership, and the unique_ptr deletes the node at the
            // end of this block. The node must not be touched afterwards, hence the return.
            std::unique_ptr<QTreeWidgetItem> gone(
                ui->tvLists->takeTopLevelItem(ui->tvLists->indexOfTopLevelItem(node)));
            return;
        }
        for (const auto &list : s.PickerLists) {
            if (!list || list->ListType != QVListType::QVLT_RECIPIENT)
                continue;
            auto *child = new QTreeWidgetItem(node, QStringList(list->Name));
            child->setData(0, StateIndexRole, list->ID);
            setImage(child, 2);
        }
        node->setExpanded(true);
        setImage(node, 1);
        return;
    }
    SetStatus(2, phrase("frmstring3", "Getting Fields"));
    const auto listManager = GetQVListManagerSoap(s.WebServiceBasePath);
    qint32 primaryKey = 0;
    s.PickerListFields =
        listManager->GetListFields(s.SessionToken(), node->data(0, StateIndexRole).toInt(), primaryKey);
    SetStatus(2, phrase("frmstring4", "Received Fields"));
    // Pressing another list replaces PickerListFields, so the old rows have to go or
    // XPButton4Click would pair them with the wrong fields.
    ui->lbFields->clear();
    for (const auto &field : s.PickerListFields)
        addItem(ui->lbFields, field ? field->Name : QString(), 0);
}

void TfrmInsertIDs::insertToken(const QString &text)
{
    // The design view takes precedence; the code memo is used when the callback is absent or
    // reports that the design view is not showing.
    if (m_target.designShowing && m_target.designShowing()) {
        if (m_target.insertHtml)
            m_target.insertHtml(text);
    } else if (QPlainTextEdit *memo = m_target.memoCode) {
        QTextCursor cursor = memo->textCursor();
        // selectionStart is the lower end whichever way the user dragged. A selection from 5 to 8
        // gives start 5 and length 3; without a selection the length is 0 and nothing is replaced.
        const int start = cursor.selectionStart();
        const int length = cursor.selectionEnd() - start;
        memo->setPlainText(ContentTokens::splice(memo->toPlainText(), start, length, text));
        // setPlainText resets the memo's cursor, so it is fetched again and put back where the
        // selection began.
        cursor = memo->textCursor();
        cursor.setPosition(start);
        memo->setTextCursor(cursor);
    }
    done(ModalResult::Ok);
}

void TfrmInsertIDs::XPButton1Click()
{
    const int at = ui->lbVars->currentRow();
    const auto &variables = Session().BuilderVariables;
    // currentRow is -1 when nothing is selected; the dialog then stays open and nothing is
    // inserted.
    if (at < 0 || at >= variables.size() || !variables.at(at))
        return;
    const QString parseName = variables.at(at)->ParseName;
    // In the design view the parse name must arrive as text, not as markup.
    const bool design = m_target.designShowing && m_target.designShowing();
    insertToken(design ? ContentTokens::parseNameHtml(parseName) : parseName);
}

void TfrmInsertIDs::XPButton2Click()
{
    const int at = ui->lbActions->currentRow();
    const auto &events = Session().CreativeEvents;
    if (at < 0 || at >= events.size() || !events.at(at))
        return;
    insertToken(ContentTokens::logEvent(events.at(at)->ID));
}

std::optional<int> TfrmInsertIDs::chosenContent() const
{
    QListWidgetItem *item = ui->lbViewlinks->currentItem();
    if (!item)
        return std::nullopt;
    // Tested before the row is used, because this row lies outside CreativeTemplates and would
    // otherwise count as no selection.
    if (item->text() == ContentTokens::viewLinkItem())
        return -1;
    const int at = ui->lbViewlinks->currentRow();
    if (at < 0 || at >= Session().CreativeTemplates.size() || !Session().CreativeTemplates.at(at))
        return std::nullopt;
    return at;
}

void TfrmInsertIDs::XPButton3Click()
{
    const auto chosen = chosenContent();
    if (!chosen)
        return;
    if (*chosen < 0)
        return insertToken(ContentTokens::viewLinkSelf());
    const auto &item = Session().CreativeTemplates.at(*chosen);
    insertToken(ContentTokens::viewLink(item->ID, item->Name));
}

void TfrmInsertIDs::XPButton6Click()
{
    const auto chosen = chosenContent();
    if (!chosen)
        return;
    if (*chosen < 0)
        return insertToken(ContentTokens::tellAFriendSelf());
    const auto &item = Session().CreativeTemplates.at(*chosen);
    insertToken(ContentTokens::tellAFriend(item->ID, item->Name));
}

void TfrmInsertIDs::XPButton7Click()
{
    const auto chosen = chosenContent();
    if (!chosen)
        return;
    // The fixed entry has no content ID to embed, so the user gets a message and the dialog stays
    // open for another choice.
    if (*chosen < 0) {
        showMessageForm(TranslateText(QStringLiteral("You cannot embed a viewlink.")));
        return;
    }
    insertToken(ContentTokens::embed(Session().CreativeTemplates.at(*chosen)->ID));
}

void TfrmInsertIDs::XPButton5Click()
{
    QTreeWidgetItem *node = ui->tvLists->currentItem();
    // A category is refused because its key is a position, which would end up in the token as if
    // it were a list ID.
    if (!node || !node->parent())
        return;
    insertToken(ContentTokens::addList(node->data(0, StateIndexRole).toInt()));
}

void TfrmInsertIDs::XPButton4Click()
{
    const int at = ui->lbFields->currentRow();
    const auto &fields = Session().PickerListFields;
    if (at < 0 || at >= fields.size() || !fields.at(at))
        return;
    insertToken(ContentTokens::setField(fields.at(at)->ID));
}
