/*
 * Keeps chart series in plain vectors behind the BarLineData interface, so the chart arithmetic
 * can read values and write back percents and pixels without a control. Tests add series first;
 * the arithmetic then works through the overrides, which count series, points, rows and attributes
 * from 1.
 */
#pragma once

#include "reports/charts/BarLineLayout.h"

#include <QList>
#include <QVector>

#include <array>

// A plain series store behind the chart arithmetic, for tests that need no control.
struct FixtureSeries
{
    int kind = charts::KindBar;
    // addRows overwrites the first two entries with the axis and the bar style; the other four
    // keep these defaults unless a test changes them.
    std::array<int, charts::SeriesAttrCount> attrs{0, 0, 1, 3, 1, 0};
    QVector<QVector<float>> values; // rows × points
    QVector<QVector<int>> pixels;
    QVector<float> percents;
};

class FixtureData : public charts::BarLineData
{
public:
    explicit FixtureData(int points) : m_points(points) {}

    // Adds a series whose rows hold the values given point by point.
    FixtureSeries &addRows(int kind, const QVector<QVector<float>> &rows, int axis = 0, int barStyle = 0)
    {
        FixtureSeries s;
        s.kind = kind;
        s.attrs[0] = axis;
        s.attrs[1] = barStyle;
        s.values = rows;
        for (auto &row : s.values)
            row.resize(m_points);
        // The kind decides how many rows a series has: surplus rows are dropped and missing ones
        // added empty. The loop below then fills each row to the point count, so with three points
        // a row {1, 2} becomes {1, 2, 0}.
        s.values.resize(charts::valueRowsOfKind(kind));
        for (auto &row : s.values)
            row.resize(m_points);
        s.pixels = QVector<QVector<int>>(s.values.size(), QVector<int>(m_points, 0));
        s.percents = QVector<float>(m_points, 0);
        m_series << s;
        // Refers to the stored series, so a test can adjust it after adding. Adding another series
        // may invalidate the reference.
        return m_series.last();
    }
    // For kinds with several value rows, only the first is given here and addRows fills the others
    // with zeros.
    FixtureSeries &add(int kind, const QVector<float> &row, int axis = 0, int barStyle = 0)
    {
        return addRows(kind, QVector<QVector<float>>{row}, axis, barStyle);
    }

    int seriesCount() const override { return int(m_series.size()); }
    int pointCount() const override { return m_points; }
    int kind(int s) const override { return m_series[s - 1].kind; }
    int attr(int s, int i) const override { return m_series[s - 1].attrs[i - 1]; }
    // All three indexes are shifted down by one: value(1, 2, 1) reads values[0][1] of the first
    // series. Zero is not a valid index.
    float value(int s, int p, int row) const override { return m_series[s - 1].values[row - 1][p - 1]; }
    float percent(int s, int p) const override { return m_series[s - 1].percents[p - 1]; }
    void setPercent(int s, int p, float v) override { m_series[s - 1].percents[p - 1] = v; }
    int pixel(int s, int p, int row) const override { return m_series[s - 1].pixels[row - 1][p - 1]; }
    void setPixel(int s, int p, int row, int y) override { m_series[s - 1].pixels[row - 1][p - 1] = y; }

    QList<FixtureSeries> m_series;
    int m_points;
};
