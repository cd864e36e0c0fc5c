#pragma once

#include "reports/charts/ChartHints.h"
#include "reports/charts/PieDraw.h"
#include "reports/charts/SCMain.h"

enum TPieKind
{
    ckPie,
    ckDoughnut
};

// A pie or a doughnut, flat or in 3D, with markup labels. Each series is a slice; each point is a ring
// of a doughnut, while a pie shows point 1 only.
class TSCPie : public TSCMain
{
    Q_OBJECT
public:
    explicit TSCPie(QWidget *parent = nullptr);

    TPieKind Kind() const { return m_kind; }
    void SetKind(TPieKind value);
    TPieOptions Options() const { return m_options; }
    void SetOptions(TPieOptions value);
    bool Exploded() const { return m_exploded; }
    void SetExploded(bool value);
    // The explode distance in percent of the radius, 0..50.
    int PercentExplode() const { return m_percentExplode; }
    void SetPercentExplode(int value);
    THintOptions HintOptions() const { return m_hintOptions; }
    void SetHintOptions(THintOptions value) { m_hintOptions = value; }

    // The new series' colour: twelve colours in turn.
    static QColor SliceColor(int aSeries);

    // The computed layout: the top ellipse's bounding box and the label box size.
    TRect PieRect() const;
    QSize LabelSize() const { return m_labelSize; }
    QList<bool> ExplodeFlags() const { return m_explodeFlags; }
    // The label text of a slice of a ring.
    QString SliceLabel(int aSeries, int aPoint) const;

protected:
    void SeriesCountChanged(int newCount) override;
    void PointCountChanged(int oldCount) override;
    void GetLegendText(int aSeries, QString &text) override;
    void Layout(QPainter &canvas, const TRect &rect) override;
    void UpdatePositions() override {}
    void DrawChart(QPainter &canvas, bool textPass) override;
    bool DrawsShapesInBands() const override { return true; }
    bool HitTestChart(QPainter &canvas, QPoint p, THintInfo &info) override;
    void GetHintText(const THintInfo &info, QString &text) override;
    void DrawFocus(QPainter &canvas, const THintInfo &info, bool show) override;

private:
    charts::PieScene scene() const;
    charts::HintFormatters formatters() const;
    void resetExplodeFlags();

    TPieKind m_kind = ckPie;
    TPieOptions m_options = 0;
    bool m_exploded = true;
    int m_percentExplode = 30;
    THintOptions m_hintOptions = hoSeries | hoPoint | hoValue | hoPercent | hoFocus;
    QList<bool> m_explodeFlags;
    TRect m_pie;
    QSize m_labelSize;
};
