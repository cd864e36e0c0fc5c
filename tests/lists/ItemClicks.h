#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTest>

// Clicks on the items of views as a user makes them, and finding the item to click.

// Clicks the item as a user would, on its middle.
inline void clickItem(QAbstractItemView *view, const QModelIndex &index)
{
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

inline void doubleClickItem(QAbstractItemView *view, const QModelIndex &index)
{
    view->scrollTo(index);
    const QPoint at = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

// The first node whose text is the caption, anywhere in the model.
inline QStandardItem *nodeWithText(const QStandardItemModel *model, const QString &caption)
{
    const QModelIndexList found =
        model->match(model->index(0, 0), Qt::DisplayRole, caption, 1, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : model->itemFromIndex(found.first());
}

// Chooses the entry of a combo box as a user does: the box moves to it and reports the choice.
inline void chooseEntry(QComboBox *combo, int index)
{
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

inline void chooseText(QComboBox *combo, const QString &text)
{
    chooseEntry(combo, combo->findText(text));
}
