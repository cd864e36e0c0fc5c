#pragma once

#include "server/QVWebServices.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmNewList;
}

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class TXPButton;

// The list types of the new-list dialog's type box, by item index.
QVWebServices::QVListType listTypeOfItem(int index);
// The item of the type box that shows the type.
int itemOfListType(QVWebServices::QVListType type);

// Collects the properties of a list about to be created; the caller creates the list with what it
// reads back after a result of Ok (1); Cancel gives 2. Only a name is required.
class TfrmNewList : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmNewList(QWidget *owner = nullptr);
    ~TfrmNewList() override;

    void SetCategories(const QVWebServices::ArrayOfQVListCategory &categories);
    // Selects the category with that ID; none when no item has it.
    void SetCategoryID(qint32 id);
    // The ID of the selected category; -1 when none is selected.
    qint32 GetCategoryID() const;
    void SetListType(QVWebServices::QVListType type);
    // The type of the selected item; the recipient type when none is selected.
    QVWebServices::QVListType GetListType() const;

    QLineEdit *txtName() const;
    QPlainTextEdit *txtDescription() const;
    QComboBox *cbCategory() const;
    QComboBox *cbListType() const;
    QCheckBox *chkPublish() const;
    QCheckBox *chkPublishAll() const;
    QCheckBox *ckCreateSmartlist() const;
    QCheckBox *ckConvertToList() const;
    TXPButton *btnDone() const;
    TXPButton *btnCancel() const;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void chkPublishClick();
    void cbListTypeChange();
    void btnDoneClick();
    void btnCancelClick();

protected:
    void reject() override;

private:
    std::unique_ptr<Ui::TfrmNewList> ui;
};
