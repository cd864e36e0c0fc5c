/*
 * Runs the query wizard against scripted answers. The constructor sets up the replies for
 * categories, lists, fields, preferences, result pages, cancelling and autosaving, and open() then
 * builds the window on the session's selection. The answer to the query itself comes from
 * answerCount(), so a test calls that before it runs one. Tests reach the controls by name through
 * child() and click(), and the tree's nodes by list id.
 */
#pragma once

// The wizard against the test server: one category of four lists (two recipient lists share a primary
// key, one has another, one is a suppression list), made the way the list manager makes it.

#include "lists/ListsHooks.h"
#include "lists/query/frmListQuery.h"
#include "lists/results/ListQueryResults.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/ModalSeam.h"
#include "server/WsFixture.h"

#include "AppFailures.h"
#include "BusyWindowCloser.h"
#include "NamedControl.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <atomic>

using namespace QVWebServices;

namespace queryfixture {

// The primary key is the id of a field, and the fixture's lists name it among their own fields
// too. Lists with the same number share a key.
inline std::shared_ptr<QVQList> qlist(int id, const QString &name, int primaryKey, QList<qint32> fields,
                                      QVListType type = QVListType::QVLT_RECIPIENT)
{
    auto list = std::make_shared<QVQList>();
    list->ID = id;
    list->Name = name;
    list->PrimaryKey = primaryKey;
    list->Fields = fields;
    list->ListType = type;
    return list;
}

inline std::shared_ptr<QVQField> qfield(int id, const QString &name, QVFieldType type)
{
    auto field = std::make_shared<QVQField>();
    field->ID = id;
    field->Name = name;
    field->FieldType = type;
    return field;
}

// A recipient record whose fields read "<record>-<column>".
inline std::shared_ptr<QVRecipientRecord> record(int position, int columns)
{
    // record(3, 2) has the id 3 and the fields "3-0" and "3-1": records are numbered by the
    // caller, columns from 0. A test can tell from a cell's text which record and column it came
    // from.
    auto r = std::make_shared<QVRecipientRecord>();
    r->RecipientID = position;
    for (int c = 0; c < columns; ++c)
        r->Fields.append(QStringLiteral("%1-%2").arg(position).arg(c));
    return r;
}

// The session, a test server with one category of three lists (two share a primary key), and the
// wizard made the way the list manager makes it.
struct QueryFixture : WsFixture
{
    std::unique_ptr<TfrmListQuery> window;
    // How many records the server pretends to have found. It is atomic because the test sets it
    // while the handler for result pages reads it.
    std::atomic<int> resultCount{230};

    QStringList m_failures;
    QStringList failures() const { return m_failures; }

    QueryFixture()
    {
        // The seam is shared by all tests, so leftovers of an earlier one are cleared before the
        // first dialog can come up.
        ModalSeam::reset();
        collectAppFailures(m_failures);
        // The proxy has to exist before open() hands it to the window.
        CreateListManagerService();
        QVListManagerSoap::GetListCategoriesResponse categories;
        auto category = std::make_shared<QVCategory>();
        category->ID = 10;
        category->Name = QStringLiteral("Customers");
        categories.result = {category};
        server.on(QStringLiteral("GetListCategories")).respondWith(categories);

        QVListManagerSoap::GetListsAndFieldsResponse lists;
        // Members and Visitors share key field 100, and Accounts has 200. Bounces also has 100 but
        // is a suppression list, so type and key can be tested apart from each other.
        lists.Lists = {qlist(1, QStringLiteral("Members"), 100, {100, 101, 102}),
                       qlist(2, QStringLiteral("Visitors"), 100, {100, 103}),
                       qlist(3, QStringLiteral("Accounts"), 200, {200}),
                       qlist(4, QStringLiteral("Bounces"), 100, {100}, QVListType::QVLT_SUPPRESS)};
        lists.Fields = {qfield(100, QStringLiteral("Email"), QVFieldType::QVFT_EMAIL),
                        qfield(101, QStringLiteral("Score"), QVFieldType::QVFT_DECIMAL),
                        qfield(102, QStringLiteral("Joined"), QVFieldType::QVFT_DATE),
                        qfield(103, QStringLiteral("City"), QVFieldType::QVFT_STRING),
                        qfield(200, QStringLiteral("Account"), QVFieldType::QVFT_NUMERIC)};
        server.on(QStringLiteral("GetListsAndFields")).respondWith(lists);
        QVListManagerSoap::GetAllPreferencesResponse preferences;
        auto preference = std::make_shared<MHPreference>();
        preference->ID = 5;
        preference->Name = QStringLiteral("Newsletter");
        preferences.result = {preference};
        server.on(QStringLiteral("GetAllPreferences")).respondWith(preferences);

        server.on(QStringLiteral("GetQueryResults")).handle([this](const qv::test::RecordedRequest &request) {
            const auto message = request.requestAs<QVListManagerSoap::GetQueryResultsRequest>();
            QVListManagerSoap::GetQueryResultsResponse response;
            // Both ends of the asked range are included, and the range is cut at the count. With
            // 230 results, a request for 201 to 300 gets the 30 records 201 to 230, and one
            // starting at 231 gets none.
            for (int i = message.StartIndex; i <= std::min(message.EndIndex, resultCount.load()); ++i)
                response.result.append(record(i, int(message.Fields.size())));
            return qv::test::TestSoapServer::responseReply(response);
        });
        server.on(QStringLiteral("CancelListQuery")).respond({});
        // Every successful run is autosaved as user data.
        server.on(QStringLiteral("SetUserData")).respond({});
    }
    ~QueryFixture()
    {
        // The handler writes into m_failures, so it is taken away before the members go. The
        // window is destroyed here as well, while the server in the base still stands.
        setAppExceptionHandler({});
        window.reset();
        ModalSeam::reset();
    }

    // Sets the count the query reports and the number of records the pages hold together, so the
    // two can't disagree.
    void answerCount(int count)
    {
        QVListManagerSoap::ExecuteListQueryResponse response;
        response.result = count;
        resultCount = count;
        server.on(QStringLiteral("ExecuteListQuery")).respondWith(response);
    }

    TfrmListQuery &open(int selectedListId)
    {
        // The session and the window's own fields are given the same category and list, and all of
        // it has to be in place before OpenForLists() runs.
        Session().SelectedListCategoryID = 10;
        Session().SelectedListID = selectedListId;
        window = std::make_unique<TfrmListQuery>(nullptr);
        window->Token = Session().SessionToken();
        window->ListManager = Session().ListManagerService;
        // With 0 or less no list is chosen, and the wizard opens on the category alone with
        // ChosenList null.
        if (selectedListId > 0) {
            window->ChosenList = std::make_shared<QVList>();
            window->ChosenList->ID = selectedListId;
            window->ChosenList->CategoryID = 10;
        }
        window->ChosenCategoryID = 10;
        window->OpenForLists();
        window->show();
        // The reference is good until the next open(), which replaces the window, or until the
        // fixture ends.
        return *window;
    }

    template <class T> T *child(const char *name) const { return namedControl<T>(window.get(), name); }
    QTreeWidget *tree() const { return child<QTreeWidget>("tvLists"); }
    QTreeWidgetItem *listNode(int id) const { return window->findListNode(id); }
    int mark(int id) const { return TfrmListQuery::nodeImage(listNode(id)); }
    // Presses the button through its click() method, without the mouse; a disabled button doesn't
    // react.
    void click(const char *button) const { child<QPushButton>(button)->click(); }
};

} // namespace queryfixture

using namespace queryfixture;
