#pragma once

#include <QString>
#include <QWidget>

#include <optional>

// What page 2's Next shows on page 3 before it is prepared; a field left empty keeps the label's text.
struct DeploymentSummary
{
    QString creative;
    QString lists;
    QString listsHint;
    qint64 total = 0;
    std::optional<QString> html;
    std::optional<QString> text;
    QString attachments;
    QString suppression;
};

// Page 3 of the send wizard: scheduling and finalization of the deployment page 2 set up.
class TfrmSendMsg3 : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmSendMsg3(QWidget *parent = nullptr);
    ~TfrmSendMsg3() override;

    void setSummary(const DeploymentSummary &summary);
    // Made ready for the deployment page 2 created or updated.
    void Prepare(qint32 deploymentId, bool toLists);
};
