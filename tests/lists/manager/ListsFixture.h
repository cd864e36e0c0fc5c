/*
 * Plays the server side of the list manager from one shared state. Tests fill the state, serve()
 * ties the operations to it, and each handler reads or changes it under its mutex while a reply is
 * made. Record pages are worked out from the cursor the client sends back, so no position is kept
 * between requests. The phrase table at the end lets a test translate chosen texts.
 */
#pragma once

#include "lists/ListsSessionFixture.h"

#include "lists/ListsHooks.h"
#include "lists/manager/frmListMan.h"

#include "foundation/Translate.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QTest>

#include <map>

namespace lm = QVWebServices;
using LM = QVWebServices::QVListManagerSoap;

// What a list manager needs of the server, held here and answered honestly: categories, the lists of
// each category, the fields and records of each list (paged through the cursor), and the user data.
struct ListServerState
{
    // Guards all the fields below. A test that changes them once the window is talking to the
    // server has to hold it too.
    mutable QMutex mutex;
    lm::ArrayOfQVListCategory categories;
    std::map<qint32, lm::ArrayOfQVList> listsOfCategory;
    std::map<qint32, lm::ArrayOfQVListField> fieldsOfList;
    std::map<qint32, QList<QStringList>> rowsOfList;
    QByteArray expanded;
    // Tells whether user data was ever sent, which an empty expanded can't show.
    bool expandedStored = false;
};

inline std::shared_ptr<lm::QVListCategory> category(qint32 id, const QString &name, qint32 parent)
{
    auto c = std::make_shared<lm::QVListCategory>();
    c->ID = id;
    c->Name = name;
    c->ParentID = parent;
    return c;
}

inline std::shared_ptr<lm::QVList> list(qint32 id, const QString &name, lm::QVListType type,
                                        qint32 categoryId, qint32 records = 0)
{
    auto l = std::make_shared<lm::QVList>();
    l->ID = id;
    l->Name = name;
    l->ListType = type;
    l->CategoryID = categoryId;
    l->RecordCount = records;
    // Editing is allowed unless a test takes it away, and the fixed dates keep the displayed times
    // the same on each run.
    l->EditRecordsAccess = true;
    l->Created = QDateTime(QDate(2026, 3, 4), QTime(10, 0));
    l->Modified = QDateTime(QDate(2026, 5, 6), QTime(11, 0));
    return l;
}

inline std::shared_ptr<lm::QVListField> field(qint32 id, const QString &name, bool key = false)
{
    auto f = std::make_shared<lm::QVListField>();
    f->ID = id;
    f->Name = name;
    f->PrimaryKey = key;
    return f;
}

// The lists session with its list-manager operations answered from the state.
struct ListsFixture : ListsSessionFixture
{
    ListServerState state;

    ListsFixture()
    {
        // The hooks are global, so they are cleared before the test and again after it.
        listsHooks() = {};
        serve();
    }
    ~ListsFixture()
    {
        listsHooks() = {};
        // Takes out a phrase table a test may have set, so that the next test sees untranslated
        // texts.
        setPhraseTable(nullptr);
    }

    void serve()
    {
        using qv::test::RecordedRequest;
        using qv::test::TestSoapServer;
        server.on(QStringLiteral("GetListCategoriesEx")).handle([this](const RecordedRequest &) {
            QMutexLocker lock(&state.mutex);
            return TestSoapServer::responseReply(LM::GetListCategoriesExResponse{state.categories});
        });
        server.on(QStringLiteral("GetLists")).handle([this](const RecordedRequest &request) {
            const auto sent = request.requestAs<LM::GetListsRequest>();
            QMutexLocker lock(&state.mutex);
            // Looks the category up without adding it; an unknown one is answered with an empty
            // list and not with an error.
            const auto found = state.listsOfCategory.find(sent.CategoryID);
            return TestSoapServer::responseReply(LM::GetListsResponse{
                found == state.listsOfCategory.end() ? lm::ArrayOfQVList{} : found->second});
        });
        // The request isn't looked at: whatever was stored last comes back, under any name.
        server.on(QStringLiteral("GetUserData")).handle([this](const RecordedRequest &) {
            QMutexLocker lock(&state.mutex);
            return TestSoapServer::responseReply(
                lm::QVCreativeBuilderSoap::GetUserDataResponse{state.expanded});
        });
        server.on(QStringLiteral("SetUserData")).handle([this](const RecordedRequest &request) {
            const auto sent = request.requestAs<lm::QVCreativeBuilderSoap::SetUserDataRequest>();
            QMutexLocker lock(&state.mutex);
            state.expanded = sent.Stuff;
            state.expandedStored = true;
            return TestSoapServer::xmlReply(
                TestSoapServer::envelope(TestSoapServer::responseElement(QStringLiteral("SetUserData"), {})));
        });
        server.on(QStringLiteral("GetListFields")).handle([this](const RecordedRequest &request) {
            const auto sent = request.requestAs<LM::GetListFieldsRequest>();
            QMutexLocker lock(&state.mutex);
            LM::GetListFieldsResponse response;
            // A list that is not in the map gets an empty entry here and is answered without
            // fields.
            response.result = state.fieldsOfList[sent.ListID];
            return TestSoapServer::responseReply(response);
        });
        server.on(QStringLiteral("GetListRecords")).handle([this](const RecordedRequest &request) {
            // No lock is taken here because page() takes it itself, and a QMutex can't be locked
            // twice by the same thread.
            return TestSoapServer::responseReply(page(request.requestAs<LM::GetListRecordsRequest>()));
        });
    }

    // A page as a server keeping its position in the cursor gives it: Low is the first row of the
    // page returned, High one past its last.
    LM::GetListRecordsResponse page(const LM::GetListRecordsRequest &sent)
    {
        QMutexLocker lock(&state.mutex);
        const QList<QStringList> &rows = state.rowsOfList[sent.ListID];
        const int total = int(rows.size());
        // A request without a cursor counts as standing at the start.
        const int low = sent.Cursor ? sent.Cursor->Low : 0;
        const int high = sent.Cursor ? sent.Cursor->High : 0;
        int from = 0;
        // With 25 rows and pages of 10, first gives rows 0 to 9 and Cursor 0/10, next starts at
        // the old High, 10, and last starts at 15. Previous from Low 20 starts at 10.
        switch (sent.Direction) {
        case lm::QVPreviewDirection::QVPD_FIRST:
            from = 0;
            break;
        case lm::QVPreviewDirection::QVPD_NEXT:
            from = high;
            break;
        case lm::QVPreviewDirection::QVPD_PREVIOUS:
            from = low - sent.RecordCount;
            break;
        case lm::QVPreviewDirection::QVPD_LAST:
            from = total - sent.RecordCount;
            break;
        case lm::QVPreviewDirection::QVPD_REFRESH:
            from = low;
            break;
        }
        // Previous from Low 5 would start at -5 and is moved to 0, still giving a full page. Next
        // at the end starts at the total, which gives an empty page with Low and High equal.
        from = std::clamp(from, 0, total);
        const int to = std::min(total, from + sent.RecordCount);
        LM::GetListRecordsResponse response;
        for (int i = from; i < to; ++i) {
            auto record = std::make_shared<lm::QVRecipientRecord>();
            // The id follows the row's position and starts at 1000, so it can't be mistaken for a
            // row number.
            record->RecipientID = 1000 + i;
            record->Fields = rows.at(i);
            response.result.append(record);
        }
        response.Cursor = std::make_shared<lm::QVCursor>();
        response.Cursor->Low = from;
        response.Cursor->High = to;
        return response;
    }

    void setRows(qint32 listId, int count, const QString &prefix = QStringLiteral("r"))
    {
        QMutexLocker lock(&state.mutex);
        QList<QStringList> rows;
        for (int i = 0; i < count; ++i)
            rows.append({prefix + QString::number(i + 1) + QStringLiteral("@example.com"),
                         QStringLiteral("Name %1").arg(i + 1)});
        state.rowsOfList[listId] = rows;
    }

    // An empty answer for an operation without results.
    void answerEmpty(const QString &operation) { server.on(operation).respond({}); }
};

// A phrase table that turns every text it knows into another.
class MapPhraseTable : public PhraseTable
{
public:
    explicit MapPhraseTable(QHash<QString, QString> map) : m_map(std::move(map)) {}
    std::optional<QString> phrase(const QString &phraseHash) const override
    {
        // The caller passes only a hash while the map is keyed by the plain text, so each key is
        // hashed and compared in turn.
        for (auto it = m_map.cbegin(); it != m_map.cend(); ++it) {
            if (HashText(it.key()) == phraseHash)
                return it.value();
        }
        // Nothing is returned for a text the map doesn't hold, which keeps it apart from one
        // translated to an empty string.
        return std::nullopt;
    }

private:
    QHash<QString, QString> m_map;
};
