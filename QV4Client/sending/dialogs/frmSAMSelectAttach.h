#pragma once

#include <QDialog>
#include <QString>

// "Select Attachment(s)": the client's attachment files; the choice is the session's AttachmentIDs, and
// attachmentsText() the file names page 2 shows.
class TfrmSAMSelectAttach : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSAMSelectAttach(QWidget *owner);
    ~TfrmSAMSelectAttach() override;

    QString attachmentsText() const;
};
