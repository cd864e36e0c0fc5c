#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmNewLookup;
}

class QCheckBox;
class QLineEdit;
class TXPButton;

// Asks for the name of a new lookup table and whether other creatives share it. Ok (1) or Cancel (2);
// a blank name is refused and the dialog stays.
class TfrmNewLookup : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmNewLookup(QWidget *owner = nullptr);
    ~TfrmNewLookup() override;

    void SetLookupName(const QString &name);
    QString GetLookupName() const;
    void SetShared(bool shared);
    bool GetShared() const;

    QLineEdit *txtName() const;
    QCheckBox *chkShared() const;
    TXPButton *btnDone() const;
    TXPButton *btnCancel() const;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void btnDoneClick();
    void btnCancelClick();

protected:
    void reject() override;

private:
    void FormShow();

    std::unique_ptr<Ui::TfrmNewLookup> ui;
};
