#pragma once

#include "admin/vmta/VmtaRows.h"

#include <QWidget>

#include <memory>

namespace Ui {
class TfrmIPManager;
}

class VmtaGridModel;

// The VMTA and IP address manager (module type 21): every VMTA of the platform, which of them the
// client set chosen on the left may send through, and the VMTAs' creation, editing and deletion.
// Every change reaches the server at once.
class TfrmIPManager : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmIPManager(QWidget *parent = nullptr);
    ~TfrmIPManager() override;

    const VmtaTables &tables() const { return m_tables; }
    const QVWebServices::ArrayOfQVClientSet &clientSets() const { return ClientSets; }
    // The selected client set, null when there is none.
    QVWebServices::QVClientSet *selectedSet() const;

    // Grants or withdraws the VMTA of that data row (0-based) for the selected set.
    void ToggleVMTA(int index);

public Q_SLOTS:
    void lstClientSetsClick();
    void grdVMTAsTitlePress(int column);
    void btnCreateNewClick();
    void btnEditClick();
    void btnDeleteClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void setskin();
    std::shared_ptr<QVWebServices::QVVMTA> selectedVmta() const;
    void refreshGrid();

    std::unique_ptr<Ui::TfrmIPManager> ui;
    VmtaGridModel *m_model = nullptr;
    QVWebServices::ArrayOfQVClientSet ClientSets;
    QVWebServices::ArrayOfQVMTAServer MTAServers;
    VmtaTables m_tables;
    bool m_shown = false;
};
