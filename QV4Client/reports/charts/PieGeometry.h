#pragma once

#include "reports/charts/ChartMath.h"

#include <QList>
#include <QPoint>
#include <QSize>

// The pie's geometry without a canvas: angles, the pie and ring rectangles, the slices' percentages
// and where their labels go. A percentage runs clockwise from 12 o'clock over the full turn.
namespace charts {

// The offset from the centre of the point at the percentage on a circle of radius r (an ellipse half
// as high in 3D).
QPoint percentToPoint(int r, bool is3D, double percent);
// The screen angle of an offset from the centre, the inverse of percentToPoint's direction.
double pointAngle(int dx, int dy);
double angleToPercent(double angle);
// 1 below 25, 2 below 50, 3 below 75, else 4.
int percentQuadrant(double percent);

// The size of the pie drawn into a width and height: a square when flat, an ellipse with its walls in 3D.
QSize pieSize(int width, int height, bool is3D);
// Ring p of a doughnut of nPoint rings (nPoint the outer one, 0 the hole).
TRect ringRect(const TRect &pie, int p, int nPoint, bool is3D);

// Each value's share of the absolute total in percent (a total of 0 counts as 1).
QList<float> piePercents(const QList<float> &values);

struct PieLayoutInput
{
    TRect rect;      // what is left by the captions and the legend
    int half;        // half the text height of "Wg", already scaled
    QSize labelSize; // the largest measured label, already scaled; empty without labels
    bool doughnut = false;
    bool is3D = true;
    bool exploded = true;
    int percentExplode = 30;
};

struct PieLayout
{
    TRect pie;       // the bounding box of the top ellipse (and its walls' height below in 3D)
    QSize labelSize; // the label box, half a text line larger than the largest label
};

PieLayout layoutPie(const PieLayoutInput &in);

// The values every drawing, hit test and label of the pie shares.
struct PieMetrics
{
    int rx = 0;
    int ry = 0;
    int depth = 0;
    int explode = 0;
    QPoint centre;
};
PieMetrics pieMetrics(const TRect &pie, bool is3D, int percentExplode);

// The top-left corners of the label boxes of a pie's slices, one per slice of the given percentages.
QList<QPoint> pieLabelOrigins(const TRect &pie, const QList<float> &percents, QSize labelSize, int textHeight,
                              bool is3D, bool exploded, int percentExplode);
// The same for ring p of a doughnut of nPoint rings.
QList<QPoint> doughnutLabelOrigins(const TRect &pie, int p, int nPoint, const QList<float> &percents,
                                   QSize labelSize, bool is3D);

// The slice (1-based) whose cumulative end exceeds the percentage, 0 when none does.
int sliceAtPercent(const QList<float> &percents, double percent);
// The percentage of the turn at a point relative to the centre, with 3D's squashed height undone.
double percentAtOffset(int dx, int dy, bool is3D);

} // namespace charts
