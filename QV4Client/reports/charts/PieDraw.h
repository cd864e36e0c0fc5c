#pragma once

#include "reports/charts/PieGeometry.h"

#include <QColor>
#include <QRect>

#include <functional>

class QPainter;

// Drawing, focus marks and hit tests of the pie and the doughnut. Slices are series, rings are points;
// hit tests paint candidate slices in black on a mask and ask after each whether a pixel turned black.
namespace charts {

struct PieScene
{
    TRect pie;
    bool doughnut = false;
    bool is3D = true;
    int percentExplode = 30;
    int seriesCount = 0;
    int pointCount = 1;
    QList<bool> explodeFlags; // one per slice of a pie; none for a doughnut
    std::function<float(int series, int point)> percent;
    std::function<QColor(int series)> color;
    QColor foreColor = Qt::black;
    QColor backColor = Qt::white;
};

struct PieHit
{
    int series = 0;
    int point = 0;
};

class PieRenderer
{
public:
    explicit PieRenderer(const PieScene &scene) : m_s(scene) {}

    void drawShapes(QPainter &p);
    bool hitTest(QPainter &mask, QPoint at, const std::function<bool(QPoint)> &isHit, PieHit &hit);
    // The slice's (or ring segment's) outline with the painter's current (inverting) composition.
    void drawFocus(QPainter &p, const PieHit &hit);

    // The cumulative start of each slice of a point and its percentage.
    QList<float> percentsOf(int point) const;

private:
    void drawSlice(QPainter &p, int k, double start, double end, const QColor &pen, const QColor &fill,
                   bool walls, bool top);
    void drawRing(QPainter &p, const TRect &rect, int point);
    void drawHole(QPainter &p);
    void drawWalls(QPainter &p);

    const PieScene &m_s;
};

} // namespace charts
