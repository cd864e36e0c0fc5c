/*
 * Runs the layout steps for a set of series in the constructor, then draws the result to an image
 * or hit-tests it through the renderer. The series must be complete before construction, since
 * groups, layout and positions are computed once.
 */
#pragma once

#include "BarLineFixture.h"

#include "reports/charts/BarLineDraw.h"

#include <QImage>
#include <QPainter>

// A chart's series laid out in a plain rectangle with given axes, drawn or hit-tested without a control.
struct SceneFixture
{
    // The scene keeps the addresses of data and of the member xs, so data must outlive the
    // fixture, and a copied fixture would still point at the first one's xs.
    SceneFixture(FixtureData &data, TRect rect, charts::AxisScale left, bool is3D)
    {
        using namespace charts;
        size = QSize(rect.Right, rect.Bottom);
        scene.data = &data;
        scene.groups = buildGroups(data);
        scene.is3D = is3D;
        scene.nVisiblePoint = data.pointCount();
        scene.xs = &xs;
        scene.wallColor = QColor(200, 200, 200);
        scene.seriesColor = [](int s) {
            static const QColor colors[] = {Qt::blue, Qt::red, Qt::green, Qt::cyan};
            // Series count from 1 and the four colors repeat, so series 5 gives (5 - 1) % 4 = 0,
            // blue again.
            return colors[(s - 1) % 4];
        };
        PlotLayoutInput in;
        in.rect = rect;
        in.axes = {left, AxisScale{}};
        in.is3D = is3D;
        in.nVisiblePoint = data.pointCount();
        // The order matters: the draw groups complete the input, layoutPlot turns it into the
        // layout, and updatePositions needs that layout to set the pixels.
        describeDrawGroups(data, scene.groups.draw, in);
        scene.layout = layoutPlot(in);
        computeStackPercents(data, scene.groups.stack);
        updatePositions(data, scene.groups.stack, scene.layout, in.axes, {0, 0}, is3D);
    }

    QImage draw()
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        charts::BarLineRenderer(scene).drawSeriesShapes(p);
        return image;
    }

    bool hit(QPoint at, charts::PlotHit &out)
    {
        QImage mask(size, QImage::Format_RGB32);
        mask.fill(Qt::white);
        QPainter p(&mask);
        out = {};
        // The renderer is given a test for black at a point on the mask, which starts out white.
        // The bounds are checked first because QImage::pixel is not valid outside the image.
        return charts::BarLineRenderer(scene).hitTest(
            p, at, [&](QPoint pt) { return mask.rect().contains(pt) && mask.pixel(pt) == qRgb(0, 0, 0); },
            out);
    }

    charts::BarLineScene scene;
    charts::XPositions xs;
    QSize size; // the image reaches to the plot rectangle's right and bottom
};
