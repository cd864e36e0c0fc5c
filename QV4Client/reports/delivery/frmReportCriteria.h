#pragma once

#include "server/QVWebServices.h"

#include <QDialog>

#include <memory>

class QTreeWidgetItem;

namespace Ui {
class TfrmReportCriteria;
}

// Chooses the creatives and the deployment date range of the delivery performance report. It loads the
// creative categories itself and hands back new objects; the tree and the choice persist between
// showings.
class TfrmReportCriteria : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmReportCriteria(QWidget *parent = nullptr);
    ~TfrmReportCriteria() override;

    QVWebServices::ArrayOfQVRCreativeCategory CreativeCategories;
    // Set while the program changes "Select All", so that the change does not reach the whole tree.
    bool SelectAllGuard = false;

    void Init(const QString &token, const QVWebServices::ArrayOfQVRCreative &creatives,
              const QVWebServices::ArrayOfQVRDateRange &dateRanges);
    QVWebServices::ArrayOfQVRCreative GetCreatives() const;
    QVWebServices::ArrayOfQVRDateRange GetDateRanges() const;

    void FormShow();
    void cbDateRangeSelect();
    void cbSelAllCreativesClick();
    void btnDoneClick();

    // The creative nodes in tree order.
    QList<QTreeWidgetItem *> creativeNodes() const;

    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void creativeChanged(QTreeWidgetItem *item, int column);
    void setSelectAll(bool checked);

    std::unique_ptr<Ui::TfrmReportCriteria> ui;
};
