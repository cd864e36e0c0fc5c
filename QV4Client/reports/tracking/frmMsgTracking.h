#pragma once

#include "server/QVWebServices.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace Ui {
class TfrmMsgTracking;
}

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;
class TProfDateTimePicker;
class TXPButton;

// Message tracking (module type 10): which recipients did what with which message. The user picks
// creatives, senders, actions, a date range and optionally a variable and a field condition; the
// detail report's records are written page by page (50 a page) and shown in the report viewer, which
// pages through them and opens a message's details.
class TfrmMsgTracking : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmMsgTracking(QWidget *parent = nullptr);
    ~TfrmMsgTracking() override;

    QVWebServices::ArrayOfInt AllCreativeIDs;
    bool Busy = false;
    QStringList PageLines;
    qint32 PageIndex = 0;

    // Writes "mtreport.htm" from DetailRecords and, when asked, shows it in a new report viewer
    // (owned by viewerOwner, else by this form); the page index is 0 again when the viewer closes.
    void WriteReportPage(bool openViewer, QWidget *viewerOwner = nullptr);

    QTreeWidget *tvCreatives() const;
    QTreeWidget *lvUsers() const;
    QTreeWidget *lvActions() const;
    QCheckBox *cbSelAllCreatives() const;
    QCheckBox *cbSelAllUsers() const;
    QCheckBox *cbSelAllActions() const;
    QRadioButton *rbUserDefined() const;
    TProfDateTimePicker *dFrom() const;
    TProfDateTimePicker *dTo() const;
    QComboBox *cbWhere() const;
    QComboBox *cbContains() const;
    QLineEdit *edInput() const;
    QComboBox *cbFieldsWhere() const;
    QComboBox *cbFieldsContains() const;
    QLineEdit *edFieldsInput() const;
    TXPButton *btndone() const;

    // The tree's creative node of the ID; null when the tree has none.
    QTreeWidgetItem *creativeNode(qint32 id) const;

public Q_SLOTS:
    void btndoneClick();
    void cbSelAllCreativesClick();
    void cbSelAllUsersClick();
    void cbSelAllActionsClick();
    void rbUserDefinedClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void SetSkin();
    void LoadUsers();
    void FillUsers();
    void LoadCreatives();
    void FillCreatives();
    void FillActions();
    void FillVariables();
    void LoadFields();
    void tvCreativesMouseDown(QTreeWidgetItem *item);
    void lvUsersMouseDown(QTreeWidgetItem *item);
    void lvActionsMouseDown(QTreeWidgetItem *item);
    // When the quick-totals form is up, its date choice is the one the page shows.
    void takeQuickTotalsDates();
    QString dateRangeText() const;
    void runReport();

    std::unique_ptr<Ui::TfrmMsgTracking> ui;
    bool m_shown = false;
};

// The tracking form the report viewer's paging links write through.
extern QPointer<TfrmMsgTracking> frmMsgTracking;
// The account's fields offered to the field condition.
extern QVWebServices::ArrayOfQVField TrackingFields;

// Writes "details.htm" from MessageDetails.
void writeTrackingDetailsPage();
