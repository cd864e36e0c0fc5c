/*
 * Builds, styles and removes the widgets of one row, and paints the entries of its combo's list.
 * makeRow creates the panel and its controls, switched off; setRowEnabled later switches combo and
 * button, and dropRow takes the panel away with everything in it. The delegate that makeRow
 * attaches draws an entry from its model roles: a separator line, or an icon, a name and a shared
 * mark.
 */
#include "content/template/TemplateStepRows.h"

#include "foundation/Translate.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

namespace TemplateStepRows {

void ChoiceDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    painter->save();
    const bool selected = opt.state & QStyle::State_Selected;
    painter->fillRect(opt.rect, selected ? opt.palette.highlight() : opt.palette.base());
    if (index.data(SeparatorRole).toBool()) {
        // An entry whose top is 36 gets its line at 44. The early return needs its own restore to
        // match the save.
        const int y = opt.rect.top() + 8;
        painter->setPen(opt.palette.color(QPalette::Mid));
        painter->drawLine(opt.rect.left(), y, opt.rect.right(), y);
        painter->restore();
        return;
    }
    const QVariant imageIndex = index.data(ImageRole);
    // Index 0 is valid and draws the default icon; only an entry without an image role gets none.
    if (imageIndex.isValid()) {
        const QRect iconRect(opt.rect.left() + 5, opt.rect.top() + (opt.rect.height() - 16) / 2, 16, 16);
        image(imageIndex.toInt()).paint(painter, iconRect);
    }
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    QFont font = opt.font;
    font.setBold(index.data(BoldRole).toBool());
    painter->setFont(font);
    // The icon ends at 21, so text at 26 leaves a gap of 5; names without an icon start there too
    // and line up.
    QRect textRect = opt.rect.adjusted(26, 0, 0, 0);
    const QString text = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                       textRect.width());
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    if (index.data(SharedRole).toBool()) {
        // Measured on the elided text in the name's own font: a name 100 wide in an entry starting
        // at 0 puts the mark at 26 + 100 + 8 = 134.
        const int after = textRect.left() + QFontMetrics(font).horizontalAdvance(text) + 8;
        QFont bold = opt.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->drawText(QRect(after, textRect.top(), opt.rect.right() - after, textRect.height()),
                          Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          TranslateText(QStringLiteral("(Shared)")));
    }
    painter->restore();
}

QSize ChoiceDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // At 18 high, the 16 pixel icon keeps one pixel above and below.
    size.setHeight(std::max(size.height(), 18));
    return size;
}

QIcon image(int index)
{
    QStyle *style = QApplication::style();
    switch (index) {
    case 1:
    case 5:
        return style->standardIcon(QStyle::SP_DriveNetIcon);
    case 2:
    case 4:
        return style->standardIcon(QStyle::SP_FileDialogNewFolder);
    default:
        return style->standardIcon(QStyle::SP_FileIcon);
    }
}

QColor rowColour(bool dark)
{
    return dark ? QColor(0xE2, 0xE2, 0xE2) : QColor(0xF0, 0xF0, 0xF0);
}

void makeRow(RowWidgets &row, QWidget *host, const QColor &colour)
{
    row.Panel = new QFrame(host);
    // The row's texts are the template's tokens and links, never phrases to translate.
    setControlTag(row.Panel, NoTranslateTag);
    // Without this the panel would not paint the Window colour set below.
    row.Panel->setAutoFillBackground(true);
    QPalette palette = row.Panel->palette();
    palette.setColor(QPalette::Window, colour);
    row.Panel->setPalette(palette);
    row.Label = new QLabel(row.Panel);
    row.Label->setTextFormat(Qt::PlainText);
    row.CheckBox = new QCheckBox(row.Panel);
    QFont bold = row.CheckBox->font();
    bold.setBold(true);
    row.CheckBox->setFont(bold);
    row.Combo = new QComboBox(row.Panel);
    row.Combo->setItemDelegate(new ChoiceDelegate(row.Combo));
    row.Button = new QPushButton(QStringLiteral("…"), row.Panel);
    setRowEnabled(row, false);
}

void setRowEnabled(const RowWidgets &row, bool enabled)
{
    // The check box is left alone, as it is what turns the row on again.
    if (QComboBox *combo = row.Combo) {
        combo->setEnabled(enabled);
        QPalette palette = combo->palette();
        palette.setColor(QPalette::Base, enabled ? QColor(Qt::white) : QColor(0xC0, 0xC0, 0xC0));
        palette.setColor(QPalette::Button, enabled ? QColor(Qt::white) : QColor(0xC0, 0xC0, 0xC0));
        combo->setPalette(palette);
    }
    if (row.Button)
        row.Button->setEnabled(enabled);
}

void dropRow(const RowWidgets &row)
{
    if (row.Panel) {
        // Deletion waits for the event loop, so a row can be dropped from a signal of its own
        // control; hiding takes it from view at once. The pointers in row are not cleared and must
        // not be used afterwards.
        row.Panel->hide();
        row.Panel->deleteLater();
    }
}

} // namespace TemplateStepRows
