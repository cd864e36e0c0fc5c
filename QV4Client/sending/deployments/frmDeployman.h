#pragma once

#include "sending/deployments/DeploymentCriteria.h"

#include "server/QVWebServices.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace Ui {
class TfrmDeployman;
}

class DeploymentListModel;
class QFrame;
class QLabel;
class QLineEdit;
class QTableView;
class TXPButton;
class TfrmDeployCols;
class TfrmDeployCriteria;

// The deployment manager (module type 19): the deployments of the current criteria in the chosen
// columns, a search over the rows, and the way into each deployment's modification dialog.
class TfrmDeployman : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmDeployman(QWidget *parent = nullptr);
    ~TfrmDeployman() override;

    // Reads the stored criteria into the criteria dialog (made here, with the column picker).
    void LoadCriteriaParameters();
    // Stores the criteria dialog's state as "DeploymentCriteria".
    void SaveCriteriaParameters();
    // The default criteria, stored.
    void ResetCriteria();
    void UpdateCriteriaLabel();
    // Rebuilds Fields and the columns from the picker; with Save the choice is stored too.
    void SetupColumns(bool Save);
    // Asks for the deployments of the current criteria and fills the list, keeping its sort and the
    // selected deployment.
    void RefreshDeployments();

    // The data columns of the last request, and its result (kept when a request fails).
    const QVWebServices::ArrayOfQVDeploymentField &fields() const { return Fields; }
    const QVWebServices::ArrayOfQVDeployment &deployments() const { return Deployments; }

    DeploymentListModel *model() const { return m_model; }
    TfrmDeployCriteria *criteriaDialog() const;
    TfrmDeployCols *columnPicker() const;
    QTableView *lvDeployments() const;
    QLineEdit *edFind() const;
    QLabel *lblcc() const;
    QFrame *pnl1() const;
    TXPButton *XPButton1() const;
    TXPButton *XPButton2() const;
    TXPButton *XPButton3() const;
    TXPButton *XPButton4() const;
    TXPButton *XPButton5() const;
    TXPButton *XPButton6() const;

    // The selected row, -1 for none.
    int selectedRow() const;

public Q_SLOTS:
    void FormShow();
    void XPButton1Click(); // Modify Deployment
    void XPButton2Click(); // Find in Results
    void XPButton3Click(); // Select Result Columns
    void XPButton4Click(); // Find Next
    void XPButton5Click(); // Change Criteria
    void XPButton6Click(); // Refresh
    void lvDeploymentsDblClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void find(int start);
    void selectRow(int row);
    void applyColumnWidths();
    QString noResultsText() const;
    QByteArray readUserData(const QString &name);
    void writeUserData(const QString &name, const QByteArray &value);

    std::unique_ptr<Ui::TfrmDeployman> ui;
    DeploymentListModel *m_model = nullptr;
    QPointer<TfrmDeployCriteria> m_criteria;
    QPointer<TfrmDeployCols> m_columns;
    QVWebServices::ArrayOfQVDeploymentField Fields;
    QVWebServices::ArrayOfQVDeployment Deployments;
    bool m_shown = false;
};

// The open deployment manager.
extern QPointer<TfrmDeployman> frmDeployman;
