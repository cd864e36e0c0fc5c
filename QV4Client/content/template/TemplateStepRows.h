#pragma once

#include <QColor>
#include <QPointer>
#include <QStyledItemDelegate>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// What the variable and action steps' rows share: the drawing of a choice entry, and the look of a
// row's controls.
namespace TemplateStepRows {

// Item data of a choice entry.
enum Role : int
{
    SeparatorRole = Qt::UserRole + 1, // bool: a separator line
    ImageRole,                        // int: the image of the step's image list
    SharedRole,                       // bool: "(Shared)" follows the name
    BoldRole,                         // bool: a command, drawn in bold
};

// Draws an entry: a line for a separator; else the image at x 5, the name 26 pixels to the right with
// an ellipsis, and a bold "(Shared)" 8 pixels after it.
class ChoiceDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The image list of both steps, by index.
QIcon image(int index);

// A row's controls; each step's row adds what it maps.
struct RowWidgets
{
    QPointer<QFrame> Panel;
    QPointer<QCheckBox> CheckBox;
    QPointer<QComboBox> Combo;
    QPointer<QLabel> Label;
    QPointer<QPushButton> Button;
};
// Makes the row's panel in the given colour with its four controls, disabled combo and button.
void makeRow(RowWidgets &row, QWidget *host, const QColor &colour);
// Enables or disables a row's combo (white or grey) and button.
void setRowEnabled(const RowWidgets &row, bool enabled);
// Hides the row's panel and lets it go with its controls.
void dropRow(const RowWidgets &row);
// The alternating row colours.
QColor rowColour(bool dark);

constexpr int RowPitch = 45;
constexpr int RowHeight = 46;

} // namespace TemplateStepRows
