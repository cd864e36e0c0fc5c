#pragma once

#include "server/QVWebServices.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmPickLookup;
}

namespace listdialogs {
class ArrayListModel;
}
class QCheckBox;
class QListView;
class TXPButton;

// Picks a lookup table of a creative (or of every creative) with its record count. Ok (1) leaves the
// chosen table in Selected (also reachable as LookupTable) and its ID in LookupID; Cancel gives 2.
class TfrmPickLookup : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmPickLookup(QWidget *owner = nullptr);
    ~TfrmPickLookup() override;

    QVWebServices::ArrayOfQVLookupTable Lookups;                   // the tables shown
    std::shared_ptr<QVWebServices::QVListManagerSoap> ListManager; // in: the proxy to ask
    QString Token;                                                 // in: the token to ask with
    qint32 CreativeID = 0;                                         // in: 0 means every creative
    std::shared_ptr<QVWebServices::QVLookupTable> Selected;        // after Ok: the chosen table
    std::shared_ptr<QVWebServices::QVLookupTable> &LookupTable = Selected;
    qint32 LookupID = 0; // in: the table to select; after Ok: the chosen table's ID

    QCheckBox *chkShowAll() const;
    QListView *lstLookups() const;
    TXPButton *btnDone() const;
    TXPButton *btnCancel() const;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void FormShow();
    void chkShowAllClick();
    void lstLookupsDblClick();
    void btnDoneClick();
    void btnCancelClick();

protected:
    void reject() override;

private:
    void loadLookups(qint32 creativeID);
    void UpdateList();
    int selectedRow() const;

    std::unique_ptr<Ui::TfrmPickLookup> ui;
    listdialogs::ArrayListModel *m_model = nullptr;
};
