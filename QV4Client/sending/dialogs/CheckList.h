#pragma once

#include <QList>
#include <QString>

class QListWidget;

// The pickers' check-list boxes: items a user checks by their box.

// Appends an item with a check box; the text is shown as it stands.
void addCheckItem(QListWidget *list, const QString &text, bool checked);
bool isItemChecked(const QListWidget *list, int row);
void setItemChecked(QListWidget *list, int row, bool checked);
// The rows whose box is checked, in item order.
QList<int> checkedRows(const QListWidget *list);
