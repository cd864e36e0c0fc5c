#pragma once

#include "server/QVWebServices.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class TXPButton;

namespace Ui {
class TfrmListProp;
}

// The list properties dialog: name, category, description, opt-out and opt-in, default flag, and
// turning a smart list into a regular one. The list manager fills it and shows it modally; Update
// sends the change with UpdateList.
class TfrmListProp : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmListProp(QWidget *parent = nullptr);
    ~TfrmListProp() override;

    int ListID = 0;

    // cbCat := the names of the categories in order, the one with categoryId selected (the first
    // when none has it). User names: they are data, never translated.
    void fillCategories(const QVWebServices::ArrayOfQVCategory &categories, qint32 categoryId);

    void setVisible(bool visible) override;
    void FormShow();
    void SetSkin();

    QLineEdit *edName() const;
    QComboBox *cbCat() const;
    QPlainTextEdit *memodesc() const;
    QCheckBox *cbOptout() const;
    QCheckBox *cbOptin() const;
    QCheckBox *chkDefault() const;
    QCheckBox *ckConvertToList() const;
    TXPButton *btndone() const;
    TXPButton *btnCancel() const;

public Q_SLOTS:
    void cbOptoutClick();
    void btndoneClick();
    void btnCancelClick();

private:
    void update();

    std::unique_ptr<Ui::TfrmListProp> ui;
    // The list selected in the list manager when the dialog came up; its criteria are sent back.
    std::shared_ptr<QVWebServices::QVList> m_list;
};

// The properties dialog while the list manager shows it.
extern QPointer<TfrmListProp> frmListProp;
