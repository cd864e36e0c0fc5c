#pragma once

#include "lists/query/ListQueryController.h"
#include "lists/query/ListQueryCriteria.h"
#include "lists/query/ListQueryRows.h"
#include "server/QVWebServices.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

class QTextEdit;
class QTreeWidgetItem;
class QueryResultsModel;
namespace savedquery {
class OlderQueryText;
}

namespace Ui {
class TfrmListQuery;
}

// Fills the list manager's hook that opens the query wizard; called once at start-up.
void registerListQueryWindow();
// Opens the wizard modally for the chosen list the way the list manager does: fields set, filled
// under a busy window, shown, freed. A failure while filling is reported and the window not shown.
void openListQueryWindow(QWidget *owner, std::shared_ptr<QVWebServices::QVList> chosenList,
                         int chosenCategoryId);

// The list query (segmentation) wizard.
class TfrmListQuery : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmListQuery(QWidget *owner);
    ~TfrmListQuery() override;

    // Tree node marks (image indexes) of the list and creatives trees.
    enum Mark : int
    {
        ImgNotCombinable = -1,
        ImgCategory = 0,
        ImgCategoryLoaded = 1,
        ImgList = 2,
        ImgIncluded = 3,
        ImgExcluded = 4
    };
    static int nodeImage(const QTreeWidgetItem *node);
    static void setNodeImage(QTreeWidgetItem *node, int image);
    static int nodeState(const QTreeWidgetItem *node);
    static int nodeData(const QTreeWidgetItem *node);

    // ---- Window state set by the opener ----
    QString Token;
    QString BasePath;
    std::shared_ptr<QVWebServices::QVListManagerSoap> ListManager;
    std::shared_ptr<QVWebServices::QVList> ChosenList;
    qint32 ChosenCategoryID = 0;

    // The wizard's state and logic; the window shows it.
    ListQueryController &controller() { return m_controller; }
    const ListQueryController &controller() const { return m_controller; }

    // ---- Read-only views of what the wizard holds ----
    const std::vector<std::unique_ptr<TFieldPanel>> &FieldRows = m_fieldRows;
    const std::vector<std::unique_ptr<TPreferencePanel>> &PreferenceRows = m_preferenceRows;
    const std::vector<std::unique_ptr<TEventPanel>> &EventRows = m_eventRows;
    const QList<int> &IncludedListIndexes = m_controller.IncludedListIndexes;
    const QList<int> &ExcludedListIndexes = m_controller.ExcludedListIndexes;
    const ListQueryPaging &Paging = m_controller.Paging;
    const QVWebServices::ArrayOfQVRecipientRecord &Records() const;
    QueryResultsModel *resultsModel() const { return m_results; }
    // The record index of the grid's selected row; -1 when none.
    int selectedResultRow() const;
    int RowsPerPage() const;

    // ---- Operations ----
    void OpenForLists();
    // EConvertError when a row holds a value that is not a number.
    std::shared_ptr<QVWebServices::QVListCriteria> BuildListCriteria(bool *IsSmartList = nullptr);
    void LoadFieldCriteria(const QVWebServices::ArrayOfQVFieldCriteria &rows);
    // Builds the criteria from the pages and stores them under the user-data category and name.
    void SaveQueryToDB(const QString &name, const QString &category);
    // What the load button does once the dialog named a query (an empty name loads nothing).
    void loadStoredQuery(const QString &category, const QString &name);
    // A new row at the end of the field page.
    TFieldPanel *addFieldRow();

    // ---- The list tree, as the mouse works it ----
    // The click on the tree's selected node, with the node under the mouse (null: none).
    void listTreeClick(QTreeWidgetItem *underMouse, bool shift);
    QTreeWidgetItem *findListNode(qint32 listId) const;

    // ---- Pages ----
    QWidget *currentPage() const;
    QWidget *page(const char *name) const;
    void showPage(QueryPage page);

public Q_SLOTS:
    // Escape and the close box come here; they ask first when there is work to lose.
    void reject() override;
    void FormShow();
    void btnNext1Click();
    void btnBack2Click();
    void btnModifyListsClick();
    void btnModifyFieldsClick();
    void btnModifyEventsClick();
    void btnModifyPreferencesClick();
    void btnSaveQueryClick();
    void chkFieldCriteriaClick();
    void chkPreferenceCriteriaClick();
    void btnNext2Click();
    void XPButton2Click();
    void btnSelectAllClick();
    void btnSelectCatClick();
    void btnClearSelectionClick();
    void tvCreativesListClick();
    void chkEventCriteriaClick();
    void btnSelectAllCreativesClick();
    void btnDeselectAllCreativesClick();
    void btnSelectAllUsersClick();
    void btnDeselectAllUsersClick();
    void btnBack3Click();
    void btnNext3Click();
    void btnBack4Click();
    void btnNext4Click();
    void btnExecuteQueryClick();
    void cmdSaveSmartListClick();
    void btnPreviousClick();
    void btnNextClick();
    void cbRowsPerPageChange();
    void btnGoPageClick();
    void xpClick();
    void btnBack5Click();
    void XPButton10Click();
    void shtsummaryShow();
    void XPButton3Click();
    void btnSaveListClick();
    void btnDownloadClick();
    void btnEditRowClick();
    void btnDeleteRowClick();
    void btnLoadQueryClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TFieldPanel;
    friend class TPreferencePanel;
    friend class TEventPanel;

    int QueryKind() const { return m_controller.QueryKind(); }
    void RefreshText();
    void LoadVisibleUsers();
    void SetSkin();
    void RefreshSummaryField();
    void RefreshSummaryPreference();
    void RefreshSummaryEvents();
    void LoadListSelection(const QVWebServices::QVListCriteria &criteria);
    int MarkListInTree(qint32 listId, const QVWebServices::ArrayOfQVSAMList &lists, bool exclude);
    void LoadPreferenceCriteria(const QVWebServices::ArrayOfQVPreferenceCriteria &rows);
    void LoadEventCriteria(const std::shared_ptr<QVWebServices::QVListEventCriteria> &eventPart);
    void HydrateForm(const std::shared_ptr<QVWebServices::QVListCriteria> &criteria);
    void CancelQuery();
    bool ExecuteCriteria(bool SaveSmartListOnly);
    void ClearGrid();
    void FillGrid();
    void saveCriteria(const QVWebServices::QVListCriteria &criteria, const QString &category,
                      const QString &name);
    // The stored criteria of the current form; null with the bytes kept for the older form.
    std::shared_ptr<QVWebServices::QVListCriteria> loadCriteria(const QString &category, const QString &name,
                                                                QByteArray &bytes);
    // Readers of the older form; given null the field and preference readers only empty their rows.
    void LoadListsSection(const savedquery::OlderQueryText *text);
    void LoadFieldsSection(const savedquery::OlderQueryText *text);
    void LoadPreferencesSection(const savedquery::OlderQueryText *text);
    void LoadEventsSection(const savedquery::OlderQueryText *text);
    // "yyyy-mm-dd", else the user's short date; EConvertError when neither reads.
    static QDateTime ToLocalDateFormat(const QString &text);

    // ---- Rows: the panels follow the controller's rows ----
    TPreferencePanel *addPreferenceRow();
    TEventPanel *addEventRow();
    // Creates or takes down panels until there is one per row of the kind.
    void followRows(RowKind kind);
    void clearRows(RowKind kind);
    void dropLastRow(RowKind kind);
    // A row's joining word was chosen; a row it adds gets the focus.
    void rowJoined(RowKind kind, int index);
    // Writes every panel's controls into its row, so that the controller decides on what is shown.
    void storeRows();
    // The actions of the selected creatives, fetched when not known yet.
    void ensureEvents();
    // The event part of the criteria as the creatives page shows it; null when event criteria are off.
    std::shared_ptr<QVWebServices::QVListEventCriteria> eventPart() const;
    // Criteria rows entered or results fetched: what Escape or the close box would throw away.
    bool hasWorkToLose() const;

    QWidget *pageWidget(QueryPage page) const;
    // Shows the page a move leads to, or says why the wizard stays.
    void followMove(const PageMove &move);

    void buildCategoryTree();
    void loadCategoryLists(QTreeWidgetItem *category);
    void recomputeMarks();
    void enableForQueryKind();
    void setPageLabel(int pageNumber);
    void movePage(const PageWindow &window);
    void showQueryMessage(const QString &text);
    void buildCreativesTree(bool selectAll);
    void enableAfterLoad();

    ListQueryController m_controller;
    std::vector<std::unique_ptr<TFieldPanel>> m_fieldRows;
    std::vector<std::unique_ptr<TPreferencePanel>> m_preferenceRows;
    std::vector<std::unique_ptr<TEventPanel>> m_eventRows;
    std::unique_ptr<Ui::TfrmListQuery> ui;
    QueryResultsModel *m_results;
    bool m_shown = false;
};

// The wizard while it is open (the list manager's global); null otherwise.
extern TfrmListQuery *frmListQuery;
