#pragma once

#include "server/QVWebServices.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace Ui {
class TfrmSelectDeployments;
}

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class TXPButton;
class TfrmDeployCriteria;
struct DeploymentChoice;

// The picker's status words: 0 "Setup" to 10 "Failed", "NA" for any other value (9 included).
QString pickerStatusText(QVWebServices::QVDeploymentStatus status);

// "Select Deployments": the deployments a drop folder feeds. The found list shows the deployments of
// the picker's own criteria (never stored), the selected list the chosen ones; a click on a row's
// first cell marks it. The caller sets DeploymentIDs, shows the picker modally and after Done (Ok)
// reads DeploymentIDs and DeploymentNames (each row's Creative cell), in list order.
class TfrmSelectDeployments : public QDialog
{
    Q_OBJECT

public:
    enum Image
    {
        NoResultsImage = 2,
        MarkedImage = 3,
        UnmarkedImage = 4
    };
    enum Roles
    {
        DeploymentIdRole = Qt::UserRole + 1, // column 0: the hidden ID of a fetched row
        ImageRole                            // column 0: the row's image
    };
    enum Column
    {
        MarkColumn,
        IdColumn,
        CreativeColumn,
        ListsColumn,
        CreatedColumn,
        TotalColumn,
        SentColumn,
        DoneColumn,
        StatusColumn,
        ColumnCount
    };

    explicit TfrmSelectDeployments(QWidget *owner);
    ~TfrmSelectDeployments() override;

    QVWebServices::ArrayOfInt DeploymentIDs;
    QStringList DeploymentNames;

    void RefreshDeployments();
    void SetupColumns();
    void FillSelectedDeployments();

    TfrmDeployCriteria *criteriaDialog() const { return m_criteria; }
    QTreeWidget *lvDeployments() const;
    QTreeWidget *lvSelectedDeploys() const;
    QLabel *lblcc() const;
    TXPButton *XPButton5() const;
    TXPButton *XPButton1() const;
    TXPButton *XPButton2() const;
    TXPButton *btnSave() const;
    TXPButton *btnCancel() const;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void FormShow();
    void XPButton5Click();
    void XPButton1Click();
    void XPButton2Click();
    void btnSaveClick();
    void btnCancelClick();

protected:
    void reject() override;

private:
    void listClicked(QTreeWidgetItem *item, int column);
    void addRow(QTreeWidget *list, const QVWebServices::QVDeployment &deployment);
    void obtainProxy();

    std::unique_ptr<Ui::TfrmSelectDeployments> ui;
    TfrmDeployCriteria *m_criteria = nullptr;
    std::shared_ptr<QVWebServices::QVSendMessageSoap> m_service;
    QVWebServices::ArrayOfQVDeployment m_deployments;
    bool m_selectionChanged = false;
};

// The drop folder's deployment button: the picker with the chosen deployments; none when cancelled.
std::optional<DeploymentChoice> selectDeploymentsForDropFolder(QWidget *owner, const QList<qint32> &chosen);
