#pragma once

#include "server/QVWebServices.h"

#include <QString>

// The list-manager service's call wrappers, used by the list manager, its records editor and the list
// pickers. Each works on the session's ListManagerService proxy (made by the window with
// CreateListManagerService, except where noted), fills its session cache and shows its status texts;
// failures reach the caller unchanged.

// ListCategoriesEx := every list category the user holds the permission on (without lists).
void WsGetListCategoriesEx(QVWebServices::QVListPermission Permission);
// CategoryLists := the lists of every type in SelectedListCategoryID (through WsGetLists).
void WsGetCategoryLists();
// Lists := the lists of the category of the given types, every type when ListTypes is empty, asked
// with Token or, when it is empty, the session token. Makes ListManagerService when there is none.
// Shows no status text: it also serves windows working for another token.
void WsGetLists(qint32 CategoryID, const QVWebServices::ArrayOfQVListType &ListTypes, const QString &Token,
                QVWebServices::ArrayOfQVList &Lists);

void WsDeleteList(qint32 ListID);
// The ID the server gave the new category.
qint32 WsCreateListCategory(const QString &Name, qint32 ParentID);
void WsRenameListCategory(qint32 CategoryID, const QString &Name);
void WsDeleteListCategory(qint32 CategoryID);

// ListRecords := one page of the list's records in the direction, from the server-held cursor
// ListRecordsCursor, which the server moves to the page returned. PreviousListCursor keeps where the
// cursor stood before (High and Low), ListRecordsDirection the direction, so that
// WsRefreshListRecords can read the same page again.
void WsGetListRecords(qint32 ListID, qint32 RecordCount, QVWebServices::QVPreviewDirection Direction);
// ListRecords := the page last fetched, read again from PreviousListCursor in ListRecordsDirection;
// the cursor globals stay as they are.
void WsRefreshListRecords(qint32 ListID, qint32 RecordCount);

// ListFields := the list's fields; ListPrimaryKey := its primary key field.
void WsGetListFields(qint32 ListID);
void WsAddRecipientRecord(qint32 ListID, bool PrefersText, bool Unsubscribed,
                          const QVWebServices::ArrayOfQVFieldValue &Values);
// Removes the recipient from that one list.
void WsRemoveRecipient(qint32 ListID, qint32 RecipientID);
