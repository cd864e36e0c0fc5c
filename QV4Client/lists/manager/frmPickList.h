#pragma once

#include "server/QVWebServices.h"

#include <QDialog>

#include <memory>
#include <optional>

namespace Ui {
class TfrmPickList;
}

namespace listdialogs {
class ArrayListModel;
}
class QListView;
class TXPButton;

// The new width of the category list when the splitter is dragged to x (window coordinates), or none
// when x comes within 10 pixels of the category list's left edge or 60 of the list column's right edge.
std::optional<int> pickListSplitterWidth(int x, int categoriesLeft, int listsRight);

// Picks an existing list: the categories on the left, the lists of the open category with their record
// counts on the right. Ok (1) leaves the chosen list in ListID, ListName, ListType and its category in
// CategoryID; Cancel gives 2.
class TfrmPickList : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmPickList(QWidget *owner = nullptr);
    ~TfrmPickList() override;

    QVWebServices::ArrayOfQVList Lists; // the lists of the open category
    qint32 ListID = 0;                  // in: the list to select first; after Ok: the chosen list
    qint32 CategoryID = 0;              // in: the category to open first; after Ok: the chosen list's
    QString ListName;
    QVWebServices::QVListType ListType = QVWebServices::QVListType::QVLT_RECIPIENT;
    QVWebServices::ArrayOfQVListCategory Categories; // in: the categories shown
    // The import wizard hands its proxy and token; the lists are asked with this token (the session's
    // when empty) through the session's list-manager proxy.
    std::shared_ptr<QVWebServices::QVListManagerSoap> ListManager;
    QString Token;

    QListView *lstCategories() const;
    QListView *lstLists() const;
    TXPButton *btnDone() const;
    TXPButton *btnCancel() const;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void FormShow();
    void lstCategoriesClick();
    void lstListsClick();
    void lstListsDblClick();
    void btnDoneClick();
    void btnCancelClick();
    // The splitter dragged to x in window coordinates.
    void SplitterMouseMove(int x);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;

private:
    void openCategory(int row);
    int selectedListRow() const;

    std::unique_ptr<Ui::TfrmPickList> ui;
    listdialogs::ArrayListModel *m_categoryModel = nullptr;
    listdialogs::ArrayListModel *m_listModel = nullptr;
};
