#pragma once

#include "server/QVWebServices.h"

#include <QDialog>
#include <QList>

#include <memory>

namespace Ui {
class TfrmEditListFields;
}

class QAction;
class QMenu;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
class TXPButton;

// The list-manager proxy of the list fields editor, made anew each time the editor loads; it outlives
// the window.
extern std::shared_ptr<QVWebServices::QVListManagerSoap> EditListFieldsService;

// Changes which fields a recipient list carries: the list's fields on the left, the categories, their
// recipient lists and those lists' fields on the right. Additions and removals are sent on Save; a
// change of a field's publishing setting is sent at once.
class TfrmEditListFields : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmEditListFields(QWidget *owner = nullptr);
    ~TfrmEditListFields() override;

    int ListID = 0;
    QString ListName;

    QVWebServices::ArrayOfQVListField ListFields;
    QList<qint32> FieldsToAdd;
    QList<qint32> FieldsToRemove;

    bool IsAnyFieldSelected() const;
    bool IsAnySelectedListSelected() const;

    QTreeView *tvSelectedList() const;
    QTreeView *lvFields() const;
    QStandardItemModel *selectedListModel() const { return m_selectedModel; }
    QStandardItemModel *fieldsModel() const { return m_fieldsModel; }
    QMenu *PopupActionBar1() const { return m_popup; }
    QAction *EditFieldProperties1() const { return m_editAction; }
    TXPButton *btnRemoveFields() const;
    TXPButton *btnAddFields() const;
    TXPButton *XPButton1() const;
    TXPButton *btnCancel() const;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void FormShow();
    void lvFieldsClick();
    void tvSelectedListClick();
    void tvSelectedListContextPopup(const QPoint &pos);
    void btnAddFieldsClick();
    void btnRemoveFieldsClick();
    void EditFieldProperties1Click();
    void btnSaveClick();
    void btnCancelClick();

protected:
    void reject() override;

private:
    void LoadFields();
    void SetSkin();
    QStandardItem *listNode() const;

    std::unique_ptr<Ui::TfrmEditListFields> ui;
    QStandardItemModel *m_selectedModel = nullptr;
    QStandardItemModel *m_fieldsModel = nullptr;
    QMenu *m_popup = nullptr;
    QAction *m_editAction = nullptr;
};
