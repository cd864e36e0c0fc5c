#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class TXPButton;

namespace Ui {
class TfrmSendMsg3;
}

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

// Page 3 of the send wizard: scheduling and finalization of the deployment page 2 set up. For now it
// shows the summary of the deployment and leads back to page 2.
class TfrmSendMsg3 : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmSendMsg3(QWidget *parent = nullptr);
    ~TfrmSendMsg3() override;

    void setSummary(const DeploymentSummary &summary);
    // Made ready for the deployment page 2 created or updated.
    void Prepare(qint32 deploymentId, bool toLists);

    qint32 deploymentId() const { return m_deploymentId; }
    bool toLists() const { return m_toLists; }

    QLabel *lblCreative() const;
    QLabel *lbllists() const;
    QLabel *lbltotal() const;
    QLabel *lblhtml() const;
    QLabel *lbltext() const;
    QLabel *lblAttachs() const;
    QLabel *lbSuppLists() const;
    TXPButton *btnPrev1() const;

public Q_SLOTS:
    void btnPrev1Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void SetSkin();

    std::unique_ptr<Ui::TfrmSendMsg3> ui;
    qint32 m_deploymentId = 0;
    bool m_toLists = false;
};
