#pragma once

#include "admin/billing/BillingPage.h"

#include "server/QVWebServices.h"

#include <QDate>
#include <QHash>
#include <QPersistentModelIndex>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class TfrmBilling;
}

// The client tree of the billing window. A click changes the selection the way the old console's tree
// did: alone, with Ctrl it toggles the node, with Shift it takes the nodes from the anchor to it; a
// click on empty space, a drag or a double click changes nothing. Only once the click's own change is
// done are the window's rules told: nodeChanged for the node that is then selected under the pointer,
// and mouseDown for every press.
class BillingClientTree : public QTreeWidget
{
    Q_OBJECT
public:
    explicit BillingClientTree(QWidget *parent = nullptr);

    // Replaces the selection with exactly these nodes; the first becomes the focused one. Tells no one.
    void setSelectedNodes(const QList<QTreeWidgetItem *> &nodes);
    // Takes the nodes out of the selection. Tells no one.
    void deselectNodes(const QList<QTreeWidgetItem *> &nodes);
    // Every node in tree order (parents before their children).
    QList<QTreeWidgetItem *> nodesInTreeOrder() const;

Q_SIGNALS:
    // The node that became the selected, focused one (also by keyboard).
    void nodeChanged(QTreeWidgetItem *node);
    // A press on the tree, after the click's own change; node is null over empty space.
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QTreeWidgetItem *node);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void clickNode(QTreeWidgetItem *node, Qt::KeyboardModifiers modifiers);
    void makeCurrent(QTreeWidgetItem *node);

    QPersistentModelIndex m_anchor;
    bool m_quiet = false;
};

// The billing window (module type 17): client sets and clients chosen in a tree, a date range, and the
// billing page of the chosen clients' deployments in that range, shown in the report window.
class TfrmBilling : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmBilling(QWidget *parent = nullptr);
    ~TfrmBilling() override;

    // Where "today" comes from for the default date range; empty for the system's date. For tests.
    using TodaySource = std::function<QDate()>;
    static void setTodaySource(TodaySource source);

    // The first and last day of the month before the one of today.
    static QDate previousMonthStart(const QDate &today);
    static QDate previousMonthEnd(const QDate &today);

    void LoadClients(const QString &token);
    // Selects the node and its child nodes, keeping what was selected; the node becomes the focused one.
    void SelectWithChildren(QTreeWidgetItem *node);

    const QVWebServices::ArrayOfQVClientSet &clientSets() const { return ClientSets; }
    const QString &reportFileName() const { return ReportFileName; }
    // The record a node carries.
    BillingRecord recordOf(const QTreeWidgetItem *node) const { return m_records.value(node); }

public Q_SLOTS:
    void btnCreateReportClick();
    void tvClientsChange(QTreeWidgetItem *node);
    void tvClientsCollapsing(QTreeWidgetItem *node, bool &allowCollapse);
    void tvClientsMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QTreeWidgetItem *node);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void SetSkin();
    void addClientNodes(QTreeWidgetItem *parent, const QVWebServices::QVClientSet &set);
    QTreeWidgetItem *addNode(QTreeWidgetItem *parent, const QString &text, BillingRecord record);
    void askForClient();

    std::unique_ptr<Ui::TfrmBilling> ui;
    QString Token;
    std::shared_ptr<QVWebServices::QVClientManagerSoap> ClientManagerProxy;
    QVWebServices::ArrayOfQVClientSet ClientSets;
    QString ReportFileName;
    QHash<const QTreeWidgetItem *, BillingRecord> m_records;
    bool m_shown = false;
};
