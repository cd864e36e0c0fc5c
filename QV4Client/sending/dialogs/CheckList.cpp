/*
 * Adds checkable items to a list widget and reads or sets their boxes by row.
 */
#include "sending/dialogs/CheckList.h"

#include <QListWidget>

void addCheckItem(QListWidget *list, const QString &text, bool checked)
{
    auto *item = new QListWidgetItem(text, list);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // Set for unchecked items too, since Qt draws a box only once the item has a check state.
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

bool isItemChecked(const QListWidget *list, int row)
{
    // item() gives null for a row out of range, which then counts as unchecked.
    const QListWidgetItem *item = list->item(row);
    return item && item->checkState() == Qt::Checked;
}

void setItemChecked(QListWidget *list, int row, bool checked)
{
    if (QListWidgetItem *item = list->item(row))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

QList<int> checkedRows(const QListWidget *list)
{
    QList<int> rows;
    for (int row = 0; row < list->count(); ++row) {
        if (isItemChecked(list, row))
            rows.append(row);
    }
    return rows;
}
