#pragma once

#include "server/QVWebServices.h"

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace Ui {
class TfrmSAMSelectAttach;
}

class QMenu;
class QPoint;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TXPButton;

// Item roles of the attachment rows besides PickerRole's Image and StateIndex (the attachment's ID):
// the row's picture in ilimgs and the message that serves the file.
namespace AttachRole {
enum : int
{
    FileIcon = Qt::UserRole + 3,
    MessageID
};
}

// "Select Attachment(s)": the client's attachment files; the choice is the session's AttachmentIDs, and
// attachmentsText() the file names page 2 shows. Files can be uploaded, deleted and downloaded here.
class TfrmSAMSelectAttach : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSAMSelectAttach(QWidget *owner);
    ~TfrmSAMSelectAttach() override;

    QString attachmentsText() const;

    QTreeWidget *lvAttach() const;
    QMenu *PopupMenu1() const { return m_popupMenu; }
    QToolButton *btnAddTemp() const;
    QToolButton *btnViewTemp() const;
    QToolButton *btnDeleteTemp() const;
    TXPButton *btnNext1() const;
    // ilimgs: one file icon per row, in row order, with the name of the file type each shows.
    const QList<QIcon> &ilimgs() const { return m_ilimgs; }
    const QStringList &ilimgsTypes() const { return m_ilimgsTypes; }

    void setVisible(bool visible) override;

public Q_SLOTS:
    void FormShow();
    void lvAttachMouseDown(Qt::MouseButton button, const QPoint &at);
    void btnAddTempClick();
    void btnViewTempClick();
    void DownloadAttachment1Click();
    void btnDeleteTempClick();
    void btnNext1Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The close box and Escape end the dialog as Done does: the clicks have already changed the
    // session's choice, so page 2 must show it.
    void reject() override;

private:
    void FillList(const QVWebServices::ArrayOfQVSAMAttachment &attachments);
    // Fetches the attachments and fills the list anew; when the fetch fails the rows stay as they were.
    void RefreshList();
    void setImage(QTreeWidgetItem *row, int image);
    void download();

    std::unique_ptr<Ui::TfrmSAMSelectAttach> ui;
    QMenu *m_popupMenu = nullptr;
    QVWebServices::ArrayOfQVSAMAttachment m_shown; // what the rows were filled from
    QList<QIcon> m_ilimgs;
    QStringList m_ilimgsTypes;
    QString m_attachmentsText;
};
