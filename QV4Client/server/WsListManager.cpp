/*
 * Reads and changes recipient lists, their categories, fields and records through the list-manager
 * service, keeping answers in the session. Paging rests on three shared values: ListRecordsCursor,
 * PreviousListCursor and ListRecordsDirection, which WsGetListRecords sets and
 * WsRefreshListRecords reuses. WsGetLists stands apart by running without status texts and with a
 * token of the caller's choice; WsGetCategoryLists wraps it with both texts and a cache. Functions
 * that change data leave the caches alone, so the matching getter has to follow.
 */
#include "server/WsListManager.h"

#include "server/QVUtils.h"
#include "server/WsCall.h"

using namespace QVWebServices;

namespace {

QVListManagerSoap &listManager()
{
    return wsProxy(Session().ListManagerService, "ListManagerService");
}

// Built once, on first use, and handed out by reference so that WsGetLists can bind to it without
// a copy. A type missing here is left out whenever a caller passes an empty ListTypes.
const ArrayOfQVListType &allListTypes()
{
    static const ArrayOfQVListType types{QVListType::QVLT_RECIPIENT, QVListType::QVLT_SUPPRESS,
                                         QVListType::QVLT_DOMAINSUPPRESSION, QVListType::QVLT_MD5SUPPRESSION};
    return types;
}

// A fresh cursor at the position of the given one; the second pair is the server's own and starts at 0.
std::shared_ptr<QVCursor> cursorAt(const QVCursor &from)
{
    auto cursor = std::make_shared<QVCursor>();
    cursor->High = from.High;
    cursor->Low = from.Low;
    return cursor;
}

} // namespace

void WsGetListCategoriesEx(QVListPermission Permission)
{
    wsCallInto(Session().ListCategoriesEx, WsCache::Keeps, "frmstring143",
               QStringLiteral("Requesting List Categories"), "frmstring144",
               QStringLiteral("Received List Categories"), [&](const QString &token) {
                   // The single permission travels as a one-element list.
                   return listManager().GetListCategoriesEx(token, {}, {Permission}, false);
               });
}

void WsGetCategoryLists()
{
    QVSession &s = Session();
    // The callable takes no token, so wsCallInto invokes it without one; the empty QString makes
    // WsGetLists fall back to the session token, and the empty type list selects all types.
    wsCallInto(s.CategoryLists, WsCache::Releases, "frmstring145", QStringLiteral("Requesting Lists"),
               "frmstring146", QStringLiteral("Received Lists"), [&] {
                   ArrayOfQVList lists;
                   WsGetLists(s.SelectedListCategoryID, {}, QString(), lists);
                   return lists;
               });
}

void WsGetLists(qint32 CategoryID, const ArrayOfQVListType &ListTypes, const QString &Token,
                ArrayOfQVList &Lists)
{
    QVSession &s = Session();
    const QString token = Token.isEmpty() ? s.SessionToken() : Token;
    const ArrayOfQVListType &types = ListTypes.isEmpty() ? allListTypes() : ListTypes;
    if (!s.ListManagerService)
        CreateListManagerService();
    // Lists is assigned only once the answer is there, so a failed call leaves the caller's
    // content unchanged.
    Lists = listManager().GetLists(token, CategoryID, types);
}

void WsDeleteList(qint32 ListID)
{
    wsCall("frmstring147", QStringLiteral("Removing List"), "frmstring148", QStringLiteral("Removed List"),
           [&](const QString &token) { listManager().DeleteList(token, ListID); });
}

qint32 WsCreateListCategory(const QString &Name, qint32 ParentID)
{
    return wsCall("frmstring149", QStringLiteral("Creating List Category"), "frmstring150",
                  QStringLiteral("Created list category"), [&](const QString &token) {
                      return listManager().CreateListCategory(token, Name, ParentID);
                  });
}

void WsRenameListCategory(qint32 CategoryID, const QString &Name)
{
    wsCall("frmstring151", QStringLiteral("Updating List Category"), "frmstring152",
           QStringLiteral("Updated list category"),
           [&](const QString &token) { listManager().RenameListCategory(token, CategoryID, Name); });
}

void WsDeleteListCategory(qint32 CategoryID)
{
    wsCall("frmstring153", QStringLiteral("Removing List Category"), "frmstring154",
           QStringLiteral("Removed list category"),
           [&](const QString &token) { listManager().DeleteListCategory(token, CategoryID); });
}

void WsGetListRecords(qint32 ListID, qint32 RecordCount, QVPreviewDirection Direction)
{
    QVSession &s = Session();
    wsCall("frmstring155", QStringLiteral("Getting List Rows"), "frmstring156",
           QStringLiteral("Received List Rows"), [&](const QString &token) {
               // Whoever still holds a record of the old page keeps it valid.
               s.ListRecords.clear();
               // The old position must be copied before the request. Sharing the object would let
               // PreviousListCursor move along with ListRecordsCursor, and a refresh would then
               // read the wrong page. With no cursor yet, PreviousListCursor is left as it is.
               if (s.ListRecordsCursor)
                   s.PreviousListCursor = cursorAt(*s.ListRecordsCursor);
               s.ListRecordsDirection = Direction;
               // The server moves the cursor to the page it returns; a failed call leaves it unchanged.
               ArrayOfQVRecipientRecord records =
                   listManager().GetListRecords(token, ListID, RecordCount, s.ListRecordsCursor, Direction);
               s.ListRecords = std::move(records);
           });
}

// If the cursor stood at High 0, Low 50 before the last page was fetched, PreviousListCursor still
// holds 0 and 50, and the request starts there again in the same direction. Refreshing repeatedly
// therefore does not page onwards. A failed call leaves ListRecords empty.
void WsRefreshListRecords(qint32 ListID, qint32 RecordCount)
{
    QVSession &s = Session();
    wsCall("frmstring157", QStringLiteral("Refreshing Rows"), "frmstring158",
           QStringLiteral("Refreshed Rows"), [&](const QString &token) {
               s.ListRecords.clear();
               // Without an earlier position the refresh starts from a default-made cursor, which
               // is also stored for later refreshes.
               if (!s.PreviousListCursor)
                   s.PreviousListCursor = std::make_shared<QVCursor>();
               // A copy goes out, so the cursor the server hands back leaves the paging state alone.
               std::shared_ptr<QVCursor> cursor = cursorAt(*s.PreviousListCursor);
               ArrayOfQVRecipientRecord records =
                   listManager().GetListRecords(token, ListID, RecordCount, cursor, s.ListRecordsDirection);
               s.ListRecords = std::move(records);
           });
}

void WsGetListFields(qint32 ListID)
{
    QVSession &s = Session();
    qint32 primaryKey = 0;
    wsCallInto(s.ListFields, WsCache::Releases, "frmstring159", QStringLiteral("Getting List Fields"),
               "frmstring160", QStringLiteral("Received List fields"), [&](const QString &token) {
                   ArrayOfQVListField fields = listManager().GetListFields(token, ListID, primaryKey);
                   // The call fills primaryKey alongside its result, so the key is stored only
                   // after success. After a failure ListFields is empty while ListPrimaryKey still
                   // has its old value.
                   s.ListPrimaryKey = primaryKey;
                   return fields;
               });
}

void WsAddRecipientRecord(qint32 ListID, bool PrefersText, bool Unsubscribed,
                          const ArrayOfQVFieldValue &Values)
{
    wsCall("frmstring161", QStringLiteral("Adding Row"), "frmstring162", QStringLiteral("Row Added"),
           [&](const QString &token) {
               // ListRecords does not gain the row here; the page has to be read again to show it.
               listManager().AddRecipientRecord(token, ListID, PrefersText, Unsubscribed, Values);
           });
}

void WsRemoveRecipient(qint32 ListID, qint32 RecipientID)
{
    wsCall("frmstring163", QStringLiteral("Removing Row"), "frmstring164", QStringLiteral("Row Removed"),
           [&](const QString &token) { listManager().RemoveRecipient(token, {ListID}, RecipientID); });
}
