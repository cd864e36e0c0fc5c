#pragma once

#include <QDialog>
#include <QPointer>

#include <memory>

class QLineEdit;
class TXPButton;

namespace Ui {
class TfrmSaveQuery;
}

// Asks for the name a list query is saved under and refuses a name already taken by a saved query.
// Result 1 saves (the caller stores the query), 2 cancels.
class TfrmSaveQuery : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmSaveQuery(QWidget *owner = nullptr);
    ~TfrmSaveQuery() override;

    QLineEdit *Edit1() const;
    TXPButton *XPButton1() const;
    TXPButton *XPButton2() const;

    void setVisible(bool visible) override;
    void FormShow();

public Q_SLOTS:
    void XPButton1Click();
    void XPButton2Click();

protected:
    void reject() override;

private:
    std::unique_ptr<Ui::TfrmSaveQuery> ui;
};

extern QPointer<TfrmSaveQuery> frmSaveQuery;
