#pragma once

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionButton>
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

// Clicks a check box on its box: a box stretched by its layout takes no click beyond its text.
inline void clickCheck(QCheckBox *box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
}

// Chooses the entry with the mouse: the box's list opened and the entry clicked in it. True when the
// list closed on the entry.
inline bool clickEntry(QComboBox *combo, int index)
{
    if (index < 0 || index >= combo->count())
        return false;
    combo->showPopup();
    QAbstractItemView *view = combo->view();
    const QModelIndex item = combo->model()->index(index, combo->modelColumn(), combo->rootModelIndex());
    view->scrollTo(item);
    // An entry may reach beyond a narrow list; the click lands on the part that shows.
    const QPoint at = view->visualRect(item).intersected(view->viewport()->rect()).center();
    QTest::mouseMove(view->viewport(), at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    return !view->isVisible() && combo->currentIndex() == index;
}

inline bool clickText(QComboBox *combo, const QString &text)
{
    return clickEntry(combo, combo->findText(text));
}
