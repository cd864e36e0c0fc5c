#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;

namespace Ui {
class TfrmPopupQVMessage;
}

// A warning the user may switch off for good: the choice is kept on the server as the user's own
// data, category "WDIAG", name MessageKey, so it follows the user to any workstation.
class TfrmPopupQVMessage : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmPopupQVMessage(QWidget *parent = nullptr);
    ~TfrmPopupQVMessage() override;

    // Set by the caller before ShowModal.
    QString MessageKey;
    QString MessageText; // already translated
    bool YesNo = false;
    bool SuppressedYes = true; // the answer given without showing a silenced question

    // Returns Yes (6), No (7), Ok (1) or Cancel (2, closed through the title bar). A silenced warning
    // is not shown: a question answers by SuppressedYes, a notice with Ok. A server fault of the
    // lookup leaves it as an exception.
    int ShowModal();

    QLabel *lbMessage() const;
    QWidget *YesNoPanel() const;
    QPushButton *btnYes() const;
    QPushButton *btnNo() const;
    QWidget *OkPanel() const;
    QPushButton *btnOk() const;
    QCheckBox *ckDoNotShowAgain() const;

    void setVisible(bool visible) override;

    // The stored value of a silenced warning and the test for one.
    static QByteArray silencedValue(const QString &messageKey);
    static bool isSilencedValue(const QByteArray &value);

public Q_SLOTS:
    // Stores the silenced state when the box is ticked; a server fault leaves it as an exception.
    void SaveToDB();
    void SetSkin();
    void btnYesClick();
    void btnNoClick();
    void btnOkClick();

protected:
    void reject() override;

private:
    void FormShow();
    void answer(int result);

    std::unique_ptr<Ui::TfrmPopupQVMessage> ui;
};
