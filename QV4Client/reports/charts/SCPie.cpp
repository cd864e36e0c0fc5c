/*
 * Lays out, draws and hit-tests a pie or doughnut chart on top of the general chart base class.
 * Layout stores the percentages, the ellipse's box and the shared label size, and the drawing,
 * hit-test and focus code read them back, so it has to run before them. For shapes, hits and focus
 * the state is gathered by scene() into a PieScene that a short-lived PieRenderer works on, while
 * labels are drawn here as markup. Series and points are numbered from 1, but the lists handed
 * around are indexed from 0.
 */
#include "reports/charts/SCPie.h"

#include "reports/charts/PieDraw.h"
#include "reports/charts/SCFormat.h"
#include "reports/charts/SCHint.h"

#include <QPainter>

#include <cmath>

using namespace charts;

TSCPie::TSCPie(QWidget *parent) : TSCMain(parent)
{
    SetNPoint(1);
}

// Numbers below 1 take the first colour, and series 13 gives index 12 % 12 = 0, which is blue
// again.
QColor TSCPie::SliceColor(int aSeries)
{
    static const QColor colors[] = {{0, 0, 255},   {255, 0, 0},   {0, 255, 0},   {0, 255, 255},
                                    {255, 255, 0}, {255, 0, 255}, {0, 0, 128},   {128, 0, 0},
                                    {0, 128, 0},   {128, 0, 128}, {0, 128, 128}, {128, 128, 0}};
    return colors[(std::max(aSeries, 1) - 1) % 12];
}

// A pie gets one cleared flag per series and a doughnut an empty list. The flags depend on the
// kind and the series count, so changes to either must come before this call.
void TSCPie::resetExplodeFlags()
{
    m_explodeFlags.clear();
    if (m_kind == ckPie)
        m_explodeFlags = QList<bool>(NSeries(), false);
}

void TSCPie::SetKind(TPieKind value)
{
    if (value == m_kind)
        return;
    m_kind = value;
    resetExplodeFlags();
    Changed(3);
}

void TSCPie::SetOptions(TPieOptions value)
{
    // Unknown bits are dropped here, so Layout and DrawChart can take a nonzero m_options to mean
    // that some label part is shown.
    m_options = value & (coShowLabel | coShowValue | coShowPercent);
    Changed(3);
}

void TSCPie::SetExploded(bool value)
{
    // On a doughnut the request is dropped, not remembered for a later switch to a pie.
    if (m_kind != ckPie || value == m_exploded)
        return;
    m_exploded = value;
    resetExplodeFlags();
    Changed(3);
}

void TSCPie::SetPercentExplode(int value)
{
    // Values out of range are ignored, not clamped: after 30, a request for 60 leaves 30.
    if (value < 0 || value > 50 || value == m_percentExplode)
        return;
    m_percentExplode = value;
    if (m_kind == ckPie)
        Changed(3);
}

TRect TSCPie::PieRect() const
{
    return TRect{m_pie.Left, m_pie.Top, m_pie.Right, m_pie.Bottom};
}

void TSCPie::SeriesCountChanged(int newCount)
{
    // Deleting from the end keeps the numbers and colours of the remaining series. Both loops read
    // NSeries() again on each turn because their bodies change it.
    while (NSeries() > newCount)
        DeleteSeries(NSeries());
    while (NSeries() < newCount) {
        const int s = AddSeriesData(1, 0, false, true);
        SetSeriesColor(s, SliceColor(s));
    }
    resetExplodeFlags();
    Changed(3);
}

void TSCPie::PointCountChanged(int)
{
    Changed(3);
}

void TSCPie::GetLegendText(int aSeries, QString &text)
{
    text = GetSeriesCaption(aSeries);
}

// The value formatter captures this, so the result must not outlive the chart.
HintFormatters TSCPie::formatters() const
{
    HintFormatters fmt;
    fmt.value = [this](float v) { return FormatValue(v); };
    fmt.percent = [](float v, bool paren) { return FormatPercent(v, paren); };
    return fmt;
}

QString TSCPie::SliceLabel(int aSeries, int aPoint) const
{
    return sliceLabelText(m_options, GetSeriesCaption(aSeries), GetValue(aSeries, aPoint),
                          GetPercent(aSeries, aPoint), formatters());
}

void TSCPie::Layout(QPainter &canvas, const TRect &rect)
{
    const int n = NSeries();
    // The percentages must be stored before the labels are measured below, since SliceLabel reads
    // them through GetPercent.
    for (int p = 1; p <= NPoint(); ++p) {
        QList<float> values;
        for (int s = 1; s <= n; ++s)
            values << GetValue(s, p);
        const QList<float> pcts = piePercents(values);
        for (int s = 1; s <= n; ++s)
            SetPercent(s, p, pcts[s - 1]);
    }
    const int th = textHeightWg(canvas.fontMetrics());
    QSize label;
    if (m_options != 0) {
        const int rings = m_kind == ckDoughnut ? NPoint() : 1;
        int w = 0;
        int h = 0;
        // The widest width and the greatest height may come from different labels; together they
        // make one box size that serves for every slice.
        for (int p = 1; p <= rings; ++p)
            for (int s = 1; s <= n; ++s) {
                TRect r;
                DrawMarkup(canvas, SliceLabel(s, p), r, false);
                w = std::max(w, r.width());
                h = std::max(h, r.height());
            }
        label = QSize(w * Scale(), h * Scale());
    }
    PieLayoutInput in{TRect{rect.Left, rect.Top, rect.Right, rect.Bottom}, (th / 2) * Scale(), label};
    in.doughnut = m_kind == ckDoughnut;
    in.is3D = Chart3D();
    in.exploded = m_exploded;
    in.percentExplode = m_percentExplode;
    const PieLayout out = layoutPie(in);
    m_pie = out.pie;
    m_labelSize = out.labelSize;
}

// The percent and color callbacks read the chart when called, while the other members are copies
// taken now. A scene is therefore meant for immediate use.
PieScene TSCPie::scene() const
{
    PieScene s;
    s.pie = m_pie;
    s.doughnut = m_kind == ckDoughnut;
    s.is3D = Chart3D();
    s.percentExplode = m_percentExplode;
    s.seriesCount = NSeries();
    s.pointCount = m_kind == ckDoughnut ? NPoint() : 1;
    s.explodeFlags = m_explodeFlags;
    s.percent = [this](int series, int point) { return GetPercent(series, point); };
    s.color = [this](int series) { return GetSeriesColor(series); };
    s.foreColor = ForeColor();
    s.backColor = BackColor();
    return s;
}

void TSCPie::DrawChart(QPainter &canvas, bool textPass)
{
    if (NSeries() < 1)
        return;
    const PieScene s = scene();
    if (!textPass) {
        PieRenderer(s).drawShapes(canvas);
        return;
    }
    if (m_options == 0)
        return;
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(FontColor());
    const int th = textHeightWg(canvas.fontMetrics());
    const int rings = m_kind == ckDoughnut ? NPoint() : 1;
    for (int p = 1; p <= rings; ++p) {
        QList<float> pcts;
        for (int k = 1; k <= NSeries(); ++k)
            pcts << GetPercent(k, p);
        // Both functions are expected to return one origin per series, as origins[k - 1] is read
        // below without a check.
        const QList<QPoint> origins =
            m_kind == ckDoughnut
                ? doughnutLabelOrigins(m_pie, p, NPoint(), pcts, m_labelSize, s.is3D)
                : pieLabelOrigins(m_pie, pcts, m_labelSize, th, s.is3D, m_exploded, m_percentExplode);
        for (int k = 1; k <= NSeries(); ++k) {
            const QPoint o = origins[k - 1];
            TRect box{o.x(), o.y(), o.x() + m_labelSize.width(), o.y() + m_labelSize.height()};
            // The box has the size of the largest label, so the centring tag is what places
            // shorter texts in its middle.
            DrawMarkup(canvas, QStringLiteral("<center>") + SliceLabel(k, p), box, true);
        }
    }
}

bool TSCPie::HitTestChart(QPainter &canvas, QPoint p, THintInfo &info)
{
    // Only the mouse's pixel of the mask is ever read (a doughnut's wall test reads the column above
    // it), so nothing else needs painting.
    if (m_kind == ckDoughnut)
        canvas.setClipRect(QRect(p.x(), 0, 1, std::max(p.y() + 1, 1)));
    else
        canvas.setClipRect(QRect(p, QSize(1, 1)));
    PieHit hit;
    const bool found = PieRenderer(scene()).hitTest(
        canvas, p, [this](QPoint at) { return IsMaskHit(at.x(), at.y()); }, hit);
    // The indexes are copied on a miss too; the return value tells whether a slice was hit.
    info.ASeries = hit.series;
    info.APoint = hit.point;
    return found;
}

void TSCPie::GetHintText(const THintInfo &info, QString &text)
{
    text = pieHintText(m_hintOptions, m_kind == ckDoughnut, info.APoint, GetPointCaption(info.APoint),
                       GetSeriesCaption(info.ASeries), GetValue(info.ASeries, info.APoint),
                       GetPercent(info.ASeries, info.APoint), formatters());
}

void TSCPie::DrawFocus(QPainter &canvas, const THintInfo &info, bool)
{
    if (!(m_hintOptions & hoFocus))
        return;
    DrawLegendFocus(canvas, info);
    if (info.ASeries < 1 || info.APoint < 1)
        return;
    canvas.save();
    // Drawing the same outline a second time in this mode restores the pixels, which is why the
    // show argument is not needed. The layout must not change between the two drawings.
    canvas.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    PieRenderer(scene()).drawFocus(canvas, PieHit{info.ASeries, info.APoint});
    canvas.restore();
}
