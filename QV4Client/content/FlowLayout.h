#pragma once

#include <QLayout>

#include <memory>
#include <vector>

// Lays its items out in rows, left to right, and starts a new row when the next item does not fit;
// hidden items take no room. A bar of controls in this layout never overlaps at any width: it grows
// in height instead. An item that holds a flow of its own gets a row to itself when it does not fit
// beside the others, and wraps inside it.
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 2);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items within rect (moves them only when apply is set); the height they take.
    int arrange(const QRect &rect, bool apply) const;

    std::vector<std::unique_ptr<QLayoutItem>> m_items;
};
