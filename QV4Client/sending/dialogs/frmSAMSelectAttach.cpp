/*
 * Shows the client's attachment files as checkable rows and lets the user upload, delete and
 * download them. FillList builds the rows from the attachments fetched into the session, and a row
 * carries its attachment ID, message ID, check image and icon index as item data. A press on a row
 * reaches lvAttachMouseDown through the event filter on the list's viewport, which changes the
 * check image and Session().AttachmentIDs together. Those two must stay in step: a refill takes
 * the checks from the session, while delete and Done read them from the rows. Done, which closing
 * also runs, gathers the checked names for the caller to read afterwards.
 */
#include "sending/dialogs/frmSAMSelectAttach.h"

#include "sending/dialogs/PickerImages.h"
#include "sending/dialogs/frmSAMSelectTemps.h"

#include "server/QVUtils.h"
#include "server/SafePath.h"
#include "server/WebHelpers.h"
#include "server/WsSendMessage.h"
#include "shell/WindowPlacement.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/ThreadRunner.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "ui_frmSAMSelectAttach.h"

#include <QFileDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <exception>
#include <functional>

using namespace QVWebServices;

namespace {

// The English text is read as Latin-1, so a literal passed here must stay within that character
// set.
QString phrase(const char *key, const char *english)
{
    return TranslatePhrase("frmSAMSelectAttach", key, QString::fromLatin1(english));
}

// The fixed height also sets the centring in paint: a 16-pixel icon gets (22 - 16) / 2 = 3 pixels
// above it.
constexpr int RowHeight = 22;
const QColor RowColor{0xF0, 0xF2, 0xF4};
const QColor SelectedRowColor{0xC0, 0xC0, 0xC0};

// Draws a whole row: its background, the check image, the file's icon and the file name.
class AttachRowDelegate : public QStyledItemDelegate
{
public:
    // The icon comes through a function, not a copied list, so a repaint after FillList sees the
    // icons that belong to the new rows.
    AttachRowDelegate(std::function<QIcon(int)> fileIcon, QObject *parent)
        : QStyledItemDelegate(parent), m_fileIcon(std::move(fileIcon))
    {
    }

    // Replaces the base painting altogether, so anything the row should show has to be drawn here.
    // The check starts 2 pixels from the left edge, the icon 30 and the text 50.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The pen and font set below must not leak into whatever is drawn next with the same
        // painter; restore() at the end undoes them.
        painter->save();
        const QRect row = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        painter->fillRect(row, selected ? SelectedRowColor : RowColor);
        const int image = index.data(PickerRole::Image).toInt();
        const int checkTop = row.top() + (row.height() - PickerCheckSize) / 2;
        pickerCheckImage(image).paint(painter,
                                      QRect(row.left() + 2, checkTop, PickerCheckSize, PickerCheckSize));
        const QIcon icon = m_fileIcon(index.data(AttachRole::FileIcon).toInt());
        const int iconTop = row.top() + (row.height() - 16) / 2;
        icon.paint(painter, QRect(row.left() + 30, iconTop, 16, 16));
        painter->setPen(Qt::black);
        painter->setFont(option.font);
        // Taking 52 off the width leaves 2 pixels free at the right: a row 200 wide gets 148 for
        // its name, from 50 to 198. For a row narrower than 52 the width is held at 0 rather than
        // going negative.
        const QRect text(row.left() + 50, row.top() + 4, qMax(0, row.width() - 52), row.height() - 4);
        // Drawn as plain text: the name is the server's.
        painter->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(),
                                                            Qt::ElideRight, text.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), RowHeight};
    }

private:
    std::function<QIcon(int)> m_fileIcon;
};

// The attachment's server ID, which FillList keeps under StateIndex; despite the role's name it is
// not a position in the list.
qint32 rowID(const QTreeWidgetItem *row)
{
    return row->data(0, PickerRole::StateIndex).toInt();
}

} // namespace

TfrmSAMSelectAttach::TfrmSAMSelectAttach(QWidget *owner)
    : QDialog(owner), ui(std::make_unique<Ui::TfrmSAMSelectAttach>())
{
    ui->setupUi(this);
    setFixedSize(size());
    // The lambda reads m_ilimgs through the dialog at paint time. value() gives an empty icon for
    // an index outside the list, where at() would not tolerate one.
    ui->lvAttach->setItemDelegate(
        new AttachRowDelegate([this](int at) { return m_ilimgs.value(at); }, ui->lvAttach));
    // An item view gets its mouse presses on the viewport, so a filter on the tree itself would
    // not see them.
    ui->lvAttach->viewport()->installEventFilter(this);
    ui->btnAddTemp->setIcon(pickerButtonImage(PickerButtonImage::Add));
    ui->btnViewTemp->setIcon(pickerButtonImage(PickerButtonImage::View));
    ui->btnDeleteTemp->setIcon(pickerButtonImage(PickerButtonImage::Delete));

    m_popupMenu = new QMenu(this);
    m_popupMenu->setObjectName(QStringLiteral("PopupMenu1"));
    QAction *download = m_popupMenu->addAction(QStringLiteral("Download Attachment"));
    download->setObjectName(QStringLiteral("DownloadAttachment1"));

    // Turns a member function into a slot that runs inside guarded(). The pointer is captured by
    // value because the slot is called long after this constructor has returned.
    const auto handle = [this](void (TfrmSAMSelectAttach::*handler)()) {
        return [this, handler] { guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(download, &QAction::triggered, this, handle(&TfrmSAMSelectAttach::DownloadAttachment1Click));
    connect(ui->btnAddTemp, &QToolButton::clicked, this, handle(&TfrmSAMSelectAttach::btnAddTempClick));
    connect(ui->btnViewTemp, &QToolButton::clicked, this, handle(&TfrmSAMSelectAttach::btnViewTempClick));
    connect(ui->btnDeleteTemp, &QToolButton::clicked, this, handle(&TfrmSAMSelectAttach::btnDeleteTempClick));
    connect(ui->btnNext1, &QPushButton::clicked, this, handle(&TfrmSAMSelectAttach::btnNext1Click));
}

TfrmSAMSelectAttach::~TfrmSAMSelectAttach() = default;

QString TfrmSAMSelectAttach::attachmentsText() const
{
    return m_attachmentsText;
}

QTreeWidget *TfrmSAMSelectAttach::lvAttach() const
{
    return ui->lvAttach;
}
QToolButton *TfrmSAMSelectAttach::btnAddTemp() const
{
    return ui->btnAddTemp;
}
QToolButton *TfrmSAMSelectAttach::btnViewTemp() const
{
    return ui->btnViewTemp;
}
QToolButton *TfrmSAMSelectAttach::btnDeleteTemp() const
{
    return ui->btnDeleteTemp;
}
TXPButton *TfrmSAMSelectAttach::btnNext1() const
{
    return ui->btnNext1;
}

// FormShow is handed over here, so translation, skin and the first fetch happen on showing the
// dialog and not in the constructor.
void TfrmSAMSelectAttach::setVisible(bool visible)
{
    showThenRunShowHandler(this, visible, centreOnMainWindow, [this] { FormShow(); });
}

void TfrmSAMSelectAttach::FormShow()
{
    TranslateControl(this);
    TranslateControlItems(m_popupMenu);
    setWindowTitle(phrase("frmtitle", "Select Attachment(s)"));
    ui->btnAddTemp->setToolTip(phrase("Hint1", "Add Attachment"));
    ui->btnViewTemp->setToolTip(phrase("Hint2", "View Attachment"));
    ui->btnDeleteTemp->setToolTip(phrase("Hint3", "Delete Attachment"));
    applyDialogSkin(this, ui->lbl1, ui->imgArrow);
    // A session without a skin leaves Panel2 as the form made it.
    if (const auto &skin = Session().SkinInfo)
        paintBackground(ui->Panel2, colorFromSkinText(skin->UIColor1));
    // The fetch has to come first, because the rows are filled from the session's list. If it
    // throws, FillList is not reached.
    WsGetAttachments();
    FillList(Session().AvailableAttachments);
}

void TfrmSAMSelectAttach::setImage(QTreeWidgetItem *row, int image)
{
    row->setData(0, PickerRole::Image, image);
}

// Rebuilds the rows together with the icon and type lists, which share one order. Null elements
// get no row, so a row number need not match the index in attachments: with the second of three
// null, the third becomes row 1 with icon 1.
void TfrmSAMSelectAttach::FillList(const ArrayOfQVSAMAttachment &attachments)
{
    ui->lvAttach->clear();
    m_ilimgs.clear();
    m_ilimgsTypes.clear();
    // Kept so that btnDeleteTempClick can rebuild the list after a failure without asking the
    // server again.
    m_shown = attachments;
    const ArrayOfInt &chosen = Session().AttachmentIDs;
    for (const auto &attachment : attachments) {
        if (!attachment)
            continue;
        auto *row = new QTreeWidgetItem(ui->lvAttach);
        row->setText(0, attachment->FileName);
        row->setData(0, PickerRole::StateIndex, attachment->ID);
        row->setData(0, AttachRole::MessageID, attachment->MessageID);
        // The size before the append below is the index the new icon will get, so this line must
        // stay ahead of it.
        row->setData(0, AttachRole::FileIcon, int(m_ilimgs.size()));
        m_ilimgs.append(fileTypeIcon(attachment->FileName));
        m_ilimgsTypes.append(fileTypeName(attachment->FileName));
        // The checks come from the session, so files chosen earlier are still checked after an
        // upload, a delete or a reopening of the dialog.
        setImage(row, chosen.contains(attachment->ID) ? 1 : 0);
    }
}

void TfrmSAMSelectAttach::RefreshList()
{
    WsGetAttachments();
    FillList(Session().AvailableAttachments);
}

bool TfrmSAMSelectAttach::eventFilter(QObject *watched, QEvent *event)
{
    // Both presses of a double click come as presses: each one chooses or takes back.
    if (watched == ui->lvAttach->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The position is relative to the viewport, which is what itemAt() and the viewport's
        // mapToGlobal() expect.
        const QPoint at = mouse->position().toPoint();
        const Qt::MouseButton button = mouse->button();
        guarded([&] { lvAttachMouseDown(button, at); });
    }
    // The press goes on to the list after the handler has run, so the row is selected only then.
    // The handler must therefore find its row by position and not by currentItem().
    return QDialog::eventFilter(watched, event);
}

// Toggles the row under the pointer, or opens the menu for the right button. A press on empty
// space changes nothing.
void TfrmSAMSelectAttach::lvAttachMouseDown(Qt::MouseButton button, const QPoint &at)
{
    QTreeWidgetItem *row = ui->lvAttach->itemAt(at);
    if (!row)
        return;
    if (button == Qt::RightButton) {
        // popup() returns at once, so the same press can still select the row, and download()
        // works on the selected row. A blocking exec() would hold that selection back until the
        // menu had closed.
        m_popupMenu->popup(ui->lvAttach->viewport()->mapToGlobal(at));
        return;
    }
    ArrayOfInt &chosen = Session().AttachmentIDs;
    const qint32 id = rowID(row);
    // The row's own image decides the direction of the toggle; the session's list then follows it.
    if (row->data(0, PickerRole::Image).toInt() == 0) {
        setImage(row, 1);
        chosen.append(id);
        return;
    }
    setImage(row, 0);
    const qsizetype position = chosen.indexOf(id);
    // Removes the ID by moving the last one into its place, so the order of the choice is not
    // kept: taking 4 out of 4, 7, 9 leaves 9, 7. An ID that is not in the list changes only the
    // image.
    if (position >= 0) {
        chosen[position] = chosen.last();
        chosen.removeLast();
    }
}

// The same as the menu entry: the file is saved where the user says, and nothing is opened here.
void TfrmSAMSelectAttach::btnViewTempClick()
{
    download();
}

void TfrmSAMSelectAttach::DownloadAttachment1Click()
{
    download();
}

// Works on the selected row and takes no account of the checks. Cancelling the dialog ends it
// without a message.
void TfrmSAMSelectAttach::download()
{
    const QTreeWidgetItem *row = ui->lvAttach->currentItem();
    // A current item need not be selected, so both are tested.
    if (!row || !row->isSelected())
        return;
    const QString fileName = row->text(0);
    const QString messageID = row->data(0, AttachRole::MessageID).toString();

    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The server's name is offered only when it already is one plain file name; cutting it down
    // would offer a name the server never gave.
    const QString safe = SafePathComponent(fileName);
    if (!safe.isEmpty() && safe == fileName)
        dialog.selectFile(safe);
    if (execModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString target = dialog.selectedFiles().constFirst();

    // The message ID is the whole query. Encoding keeps its characters from being read as part of
    // the address: "a b&c" is sent as "a%20b%26c".
    const QString address = Session().CurrentClient.ContentURL + QLatin1Char('?') +
                            QString::fromLatin1(QUrl::toPercentEncoding(messageID));
    // Written by the worker and read after the block, which relies on RunInThread returning only
    // when the work is done. The inner block also ends the pacifier before an error message can
    // open.
    bool received = false;
    {
        TPacifier busy(this, true, TranslateText(QStringLiteral("Downloading...")), true);
        RunInThread([&] { received = DownloadFileInet(address, target); }, &busy);
    }
    // A download that did not arrive whole is not reported as done.
    if (!received)
        MessageDlg(TranslateText(QStringLiteral("The attachment could not be downloaded.")),
                   MsgDlgType::Error, MsgDlgBtn::OK);
}

// Uploads one existing file and reads the list again so that it gets a row. Nothing is added to
// Session().AttachmentIDs here.
void TfrmSAMSelectAttach::btnAddTempClick()
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (execModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString file = dialog.selectedFiles().constFirst();
    {
        // The file is read and sent on a worker: a large one keeps the windows painting.
        TPacifier busy(this, true, TranslateText(QStringLiteral("Uploading...")), true);
        RunInThread([&] { WsCreateAttachment(file, QString()); }, &busy);
    }
    RefreshList();
}

// A selected row is needed to start, but the checked rows are the ones deleted: with B selected
// and A and C checked, A and C go and B stays.
void TfrmSAMSelectAttach::btnDeleteTempClick()
{
    if (!ui->lvAttach->currentItem() || !ui->lvAttach->currentItem()->isSelected())
        return;
    // The question names the files it removes, and exactly those go.
    QList<qint32> doomed;
    QStringList names;
    for (int i = 0; i < ui->lvAttach->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = ui->lvAttach->topLevelItem(i);
        if (row->data(0, PickerRole::Image).toInt() == 1) {
            doomed.append(rowID(row));
            names.append(row->text(0));
        }
    }
    if (doomed.isEmpty())
        return;
    if (!confirmYesNo(TranslateText(QStringLiteral("Are you sure you would like to remove the selected "
                                                   "attachment(s)?")) +
                      QStringLiteral("\n\n") + names.join(QLatin1Char('\n'))))
        return;
    // Filled only after a delete call has returned, so the catch block can tell which files are
    // really gone.
    QSet<qint32> deleted;
    try {
        // Deletes one at a time and stops at the first failure. With 5, 8 and 9 checked and a
        // failure at 8, file 5 leaves the list and the session's choice, while 8 and 9 keep their
        // rows and checks.
        for (const qint32 id : doomed) {
            WsDeleteAttachment(id);
            deleted.insert(id);
            // A deleted file cannot go with the send.
            Session().AttachmentIDs.removeAll(id);
        }
    } catch (...) {
        // The files deleted before the failure leave the list; the rest stays as it was.
        ArrayOfQVSAMAttachment remaining;
        for (const auto &attachment : m_shown) {
            if (attachment && !deleted.contains(attachment->ID))
                remaining.append(attachment);
        }
        // The rows are put right before the rethrow, which hands the original error on to the
        // caller.
        FillList(remaining);
        throw;
    }
    RefreshList();
}

// Takes the names from the checked rows and leaves the session's IDs alone, since the clicks have
// already set them.
void TfrmSAMSelectAttach::btnNext1Click()
{
    // The names of every chosen file, whether or not a row is selected: page 2 and the summary of
    // page 3 show what goes with the send.
    QString text;
    for (int i = 0; i < ui->lvAttach->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = ui->lvAttach->topLevelItem(i);
        if (row->data(0, PickerRole::Image).toInt() == 1)
            text += row->text(0) + QStringLiteral(", ");
    }
    // A separator follows each name, so the last comma is the surplus one even when a file name
    // holds a comma itself. "a.pdf, b.png, " loses the comma after b.png and keeps the space.
    const qsizetype comma = text.lastIndexOf(QLatin1Char(','));
    if (comma >= 0)
        text.remove(comma, 1);
    // Must be set before done(), as the caller reads attachmentsText() once the dialog has ended.
    m_attachmentsText = text;
    done(ModalResult::Ok);
}

// The base reject() is not called, so closing ends with ModalResult::Ok like Done.
void TfrmSAMSelectAttach::reject()
{
    guarded([this] { btnNext1Click(); });
}
