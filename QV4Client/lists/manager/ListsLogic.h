#pragma once

#include "server/QVWebServices.h"

#include "foundation/CategoryTree.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The arithmetic and bookkeeping the list manager's windows run, kept apart from the widgets so that
// it can be reached without clicking.

namespace qvws = QVWebServices;

// ---- Category tree ----

// One node of the category tree as it is built: the category's position in the server's array, its
// parent node (an index into the built nodes, -1 for the root) and its caption and ID.
struct CategoryNode
{
    qsizetype source = -1;
    int parent = -1;
    qint32 id = 0;
    QString name;
};

// The category nodes in the order they are added: a category under its parent (the first category
// with the parent's ID), a parent met later in the array added when its first child is reached. A
// category whose parent is missing, or that is part of a parent cycle, hangs under the root, so bad
// data never recurses without end.
QList<CategoryNode> buildCategoryNodes(const qvws::ArrayOfQVListCategory &categories);

// ---- Lists view and details ----

// The picture of a list in the lists view: 3 smart list, 2 recipient list, 4 any suppression list.
int listImageIndex(const qvws::QVList &list);
// The translated name of the list's type for the details panel.
QString listTypeName(qvws::QVListType type);

// ---- Records editor paging ----

struct RecordsPage
{
    int PageNumber = 1;
    int PageSize = 100;
    int FirstRow = 0;
    int LastRow = 0;
    int TotalRows = 0;
};

struct PageButtons
{
    bool first = false;
    bool prev = false;
    bool next = false;
    bool last = false;
    bool operator==(const PageButtons &) const = default;
};

// FirstRow and LastRow for a page that holds rowsOnPage records.
void updateRowCount(RecordsPage &page, int rowsOnPage, int totalRows);
PageButtons pageButtons(const RecordsPage &page);
// The number of records the last page holds.
int lastPageCount(const RecordsPage &page);
// The number of the last page.
int lastPageNumber(const RecordsPage &page);
// "1 to 100 of 250 ", translated.
QString rowCountText(const RecordsPage &page);

// The field the records editor makes for a list that is not a recipient list (null for one).
std::shared_ptr<qvws::QVListField> suppressionField(qvws::QVListType type);

// ---- Row dialog ----

// The value of every field of the list in field order, from the editor's rows taken by position: two
// fields with one name keep their own values.
qvws::ArrayOfQVFieldValue buildFieldValues(const qvws::ArrayOfQVListField &fields, const QStringList &values);
// The text as UTF-16LE bytes, two per character, no terminator.
QByteArray utf16LeBytes(const QString &text);

// ---- Properties dialog ----

// The category to send: the ID of the send-message category at the combo box's index, when the list
// manager loaded a category of that ID; nothing otherwise.
std::optional<qint32> categoryToSend(const qvws::ArrayOfQVCategory &comboCategories, int comboIndex,
                                     const qvws::ArrayOfQVListCategory &loadedCategories);
