#pragma once

#include "reports/charts/ChartMath.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringView>
#include <QWidget>

class QPainter;
class QPaintDevice;

// The chart text markup: <b> <i> <u> <s> runs and their closing tags, <font face= size= color=> ...
// </font>, <br>, and <left> <center> <right> for the alignment of the line they stand on.

struct THTFont
{
    QString face;
    int size = 0;
    QColor color;
};

namespace charts {

// One output line of a measured text.
struct MarkupLine
{
    int width = 0;
    int height = 0;
    int descent = 0;
    int alignment = 0; // 0 left, 1 right, 2 centre
};

// The lines of a text as the given font and colour start it; metrics come from the device (the screen's
// when none).
QList<MarkupLine> measureMarkup(QStringView text, const QFont &font, QPaintDevice *device = nullptr);

// A font size from markup: an integer of 1..400 points; anything else is no size, and the current one
// stays.
bool parseMarkupSize(QStringView text, int &size);

// The extent of a measured text: the widest line and the sum of the line heights.
QSize markupExtent(const QList<MarkupLine> &lines);

} // namespace charts

// Measures (draw false: Right and Bottom are set from Left and Top) or draws (draw true: lines aligned
// between Left and Right, stacked down from Top, not clipped) a markup text with the canvas font; the
// text colour is the pen's. The canvas font and pen are the same on return as on entry.
void DrawMarkup(QPainter &canvas, QStringView text, TRect &rect, bool draw);

// The value of attribute name in a (lower-cased) tag text, else defaultValue.
QString GetTagAttribute(QStringView tag, QStringView name, const QString &defaultValue);

// "#rrggbb" as a colour, else defaultColor.
QColor HTMLToColor(QStringView text, const QColor &defaultColor);

// The left edge of a line of the given width: 0 left, 1 right, 2 centre.
int AlignedLeft(const TRect &rect, int alignment, int width);

// A hint showing markup, placed below the mouse.
class TSCHintWindow : public QWidget
{
    Q_OBJECT
public:
    explicit TSCHintWindow(QWidget *owner);

    QString Caption() const { return m_caption; }
    // Sizes the window to the markup (measured, widened by 8 and heightened by 2), places it at the
    // screen point (x, y + 18) kept on the screen, and shows it.
    void ActivateHint(QPoint screenPos, const QString &markup);

    // The rectangle a hint of that markup takes for a mouse at screenPos, before it is kept on the screen.
    static QRect hintRect(QPoint screenPos, const QString &markup, const QFont &font);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_caption;
};
