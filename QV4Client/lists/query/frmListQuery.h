#pragma once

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

    // ---- Shared state of the pages ----
    QVWebServices::ArrayOfQVQList QueryLists;
    QVWebServices::ArrayOfQVQField QueryFields;
    QVWebServices::ArrayOfMHPreference Preferences;
    QList<int> IncludedListIndexes;
    QList<int> ExcludedListIndexes;
    QList<int> ResultFieldIndexes;
    QList<int> PreferenceIndexes;
    std::vector<std::unique_ptr<TFieldPanel>> FieldRows;
    std::vector<std::unique_ptr<TPreferencePanel>> PreferenceRows;
    std::vector<std::unique_ptr<TEventPanel>> EventRows;
    qint32 PrimaryKeyFieldID = -1;
    bool SelectAllMode = false;
    QVWebServices::ArrayOfQVQUser VisibleUsers;
    QVWebServices::ArrayOfInt SelectedCreatives;
    QVWebServices::ArrayOfInt SelectedCreativeCategories;
    QVWebServices::ArrayOfQVQEvent Events;

    // ---- Results ----
    QVWebServices::ArrayOfInt ColumnFieldIDs;
    qint32 KeyColumn = 0;
    // The run's total and the page the grid shows, kept apart from the widgets that show them.
    ListQueryPaging Paging;
    const QVWebServices::ArrayOfQVRecipientRecord &Records() const;
    QueryResultsModel *resultsModel() const { return m_results; }

    // ---- Operations ----
    void OpenForLists();
    void RefreshText();
    int QueryKind() const;
    void LoadVisibleUsers();
    void SetSkin();
    void RefreshSummaryField();
    void RefreshSummaryPreference();
    void RefreshSummaryEvents();
    // Row kind 0 field rows, 1 event rows, 2 preference rows.
    bool HasMismatchedParentheses(int rowKind) const;
    void LoadListSelection(const QVWebServices::QVListCriteria &criteria);
    int MarkListInTree(qint32 listId, const QVWebServices::ArrayOfQVSAMList &lists, bool exclude);
    void LoadFieldCriteria(const QVWebServices::ArrayOfQVFieldCriteria &rows);
    void LoadPreferenceCriteria(const QVWebServices::ArrayOfQVPreferenceCriteria &rows);
    void LoadEventCriteria(const std::shared_ptr<QVWebServices::QVListEventCriteria> &eventPart);
    void HydrateForm(const std::shared_ptr<QVWebServices::QVListCriteria> &criteria);
    // EConvertError when a row holds a value that is not a number.
    std::shared_ptr<QVWebServices::QVListCriteria> BuildListCriteria(bool *IsSmartList = nullptr);
    int ExecuteListQuery();
    void CancelQuery();
    bool ExecuteCriteria(bool SaveSmartListOnly);
    void ClearGrid();
    void FillGrid();
    void FreeRecords();
    // ---- Saved queries ----
    // Builds the criteria from the pages and stores them under the user-data category and name.
    void SaveQueryToDB(const QString &name, const QString &category);
    void saveCriteria(const QVWebServices::QVListCriteria &criteria, const QString &category,
                      const QString &name);
    // The stored criteria of the current form; null with the bytes kept for the older form.
    std::shared_ptr<QVWebServices::QVListCriteria> loadCriteria(const QString &category, const QString &name,
                                                                QByteArray &bytes);
    // What the load button does once the dialog named a query (an empty name loads nothing).
    void loadStoredQuery(const QString &category, const QString &name);
    // Readers of the older form; given null the field and preference readers only empty their rows.
    void LoadListsSection(const savedquery::OlderQueryText *text);
    void LoadFieldsSection(const savedquery::OlderQueryText *text);
    void LoadPreferencesSection(const savedquery::OlderQueryText *text);
    void LoadEventsSection(const savedquery::OlderQueryText *text);
    // "yyyy-mm-dd", else the user's short date; EConvertError when neither reads.
    static QDateTime ToLocalDateFormat(const QString &text);

    // ---- Results kept ----
    QList<std::shared_ptr<QVWebServices::QVQField>> resultColumns() const;
    // One field description per result column, for the row dialog or for a new list.
    QVWebServices::ArrayOfQVListField resultListFields(bool forNewList) const;
    // The record index of the grid's selected row; -1 when none.
    int selectedResultRow() const;
    int RowsPerPage() const;

    // ---- Rows ----
    TFieldPanel *addFieldRow();
    TPreferencePanel *addPreferenceRow();
    TEventPanel *addEventRow();
    void removeRowsBelow(QWidget *row);
    // The rows' criteria; EConvertError for a value that is not a number.
    QVWebServices::ArrayOfQVFieldCriteria fieldCriteriaOfRows() const;
    // The actions of the selected creatives, fetched when not known yet.
    void ensureEvents();

    // ---- The list tree, as the mouse works it ----
    // The click on the tree's selected node, with the node under the mouse (null: none).
    void listTreeClick(QTreeWidgetItem *underMouse, bool shift);
    QTreeWidgetItem *findListNode(qint32 listId) const;

    // Criteria rows entered or results fetched: what Escape or the close box would throw away.
    bool hasWorkToLose() const;

    // The current page of the wizard.
    QWidget *currentPage() const;
    void showPage(QWidget *page);
    QWidget *page(const char *name) const;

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
    void buildCategoryTree();
    void loadCategoryLists(QTreeWidgetItem *category);
    void recomputeMarks();
    void recomputeResultFields();
    void enableForQueryKind();
    void setPageLabel(int pageNumber);
    void movePage(const PageWindow &window);
    // Reads every row once so that a mistyped number is shown before leaving the page.
    bool rowsReadable(int rowKind);
    void showQueryMessage(const QString &text);
    void buildCreativesTree(bool selectAll);
    void enableAfterLoad();

    std::unique_ptr<Ui::TfrmListQuery> ui;
    QueryResultsModel *m_results;
    bool m_shown = false;
};

// The wizard while it is open (the list manager's global); null otherwise.
extern TfrmListQuery *frmListQuery;
