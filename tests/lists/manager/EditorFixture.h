/*
 * Opens the records editor on list 21, whose fields and rows are put into the server state of
 * ListsFixture first. The editor then pages through them with GetListRecords, and the small
 * readers below turn its counter, buttons and cells into values a test can compare.
 */
#pragma once

#include "ListsFixture.h"

#include "lists/manager/ListsModels.h"
#include "lists/manager/frmEditList.h"

#include "foundation/XPButton.h"

#include <QLabel>
#include <QTableView>

using namespace QVWebServices;

// The records editor on one list, opened as the list manager opens it.
struct EditorFixture : ListsFixture
{
    std::unique_ptr<TfrmEditList> editor;
    std::shared_ptr<QVList> shown;

    // values: the records' values, else generated ones for the given number of rows.
    void open(QVListType type, int rows, const QList<QStringList> &values = {})
    {
        shown = list(21, QStringLiteral("People"), type, 1, rows);
        // The list is the only one of its category, which is why ListIndex is 0 below.
        Session().CategoryLists = {shown};
        CreateListManagerService();
        {
            // The lock ends with this block, before the editor exists. The handlers that answer
            // its requests take the same mutex and would wait if it were still held.
            QMutexLocker lock(&state.mutex);
            state.fieldsOfList[21] = {field(1, QStringLiteral("Email"), true),
                                      field(2, QStringLiteral("Name"))};
            QList<QStringList> generated = values;
            // Generated rows only fill up what the given values leave open: with two values and
            // five rows, r3 to r5 are added. Lists of other types get the address column alone.
            for (int i = int(values.size()); i < rows; ++i) {
                if (type == QVListType::QVLT_RECIPIENT)
                    generated.append(
                        {QStringLiteral("r%1@example.com").arg(i + 1), QStringLiteral("Name %1").arg(i + 1)});
                else
                    generated.append({QStringLiteral("s%1@example.com").arg(i + 1)});
            }
            state.rowsOfList[21] = generated;
        }
        editor = std::make_unique<TfrmEditList>();
        frmEditList = editor.get();
        editor->ListID = 21;
        editor->ListIndex = 0;
        editor->resize(760, 520);
        editor->show();
    }

    QString counter() const { return editor->lblCount()->text(); }
    // First, previous, next and last as 0/1.
    QString buttons() const
    {
        // "0011" means that next and last can be pressed and first and previous can't, as on the
        // first of several pages.
        return QStringLiteral("%1%2%3%4")
            .arg(int(editor->btnfirst()->isEnabled()))
            .arg(int(editor->btnprev()->isEnabled()))
            .arg(int(editor->btnnext()->isEnabled()))
            .arg(int(editor->btnlast()->isEnabled()));
    }
    QString firstRowNumber() const
    {
        return editor->gridModel()->headerData(0, Qt::Vertical, Qt::DisplayRole).toString();
    }
    QString cell(int row, int column) const
    {
        return editor->gridModel()->index(row, column).data().toString();
    }
    LM::GetListRecordsRequest lastPageRequest() const
    {
        // Needs at least one page request to have been made.
        return server.requests(QStringLiteral("GetListRecords"))
            .last()
            .requestAs<LM::GetListRecordsRequest>();
    }
    void selectRow(int row) { editor->StringGrid()->setCurrentIndex(editor->gridModel()->index(row, 0)); }
};
