// Repaints and hit tests of the pie and the bar/line chart at full-HD size with the finer supersampling,
// against the frame alone (an empty chart of the same size: background, supersampling and reduction),
// measured in the same run.
#include "reports/charts/SCChart.h"
#include "reports/charts/SCPie.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

bool quick()
{
    return std::getenv("QV_BENCH_QUICK") != nullptr;
}

QSize frameSize()
{
    // The quick frame is a quarter of the full one each way, so it has a sixteenth of the pixels.
    return quick() ? QSize(480, 270) : QSize(1920, 1080);
}

// The hooks a benchmark needs to reach.
class Pie : public TSCPie
{
public:
    using TSCMain::HitTest;
};

class Chart : public TSCChart
{
public:
    using TSCMain::HitTest;
};

// Gives each chart the same size, colours and smoothing, the empty one included; otherwise the
// frame's time could not be set against the others'.
void prepare(TSCMain &chart)
{
    chart.resize(frameSize());
    chart.SetForeColor(Qt::black);
    chart.SetBackColor(Qt::white);
    chart.SetAntiAlias(aaHi);
}

Pie &pie()
{
    // Built on first use, because a widget needs the QApplication that main creates. It is held by
    // pointer and not deleted, so no widget destructor runs after that application has gone. The
    // other charts below are kept the same way.
    static Pie *p = [] {
        auto *c = new Pie;
        prepare(*c);
        c->BeginUpdate();
        c->SetOptions(coShowPercent);
        c->SetNSeries(26);
        for (int s = 1; s <= 26; ++s) {
            // Values lie between 1 and 11, so no slice is empty: series 1 gets 8, series 2 gets 4
            // and series 11 gets 1.
            c->SetValue(s, 1, float(1 + (s * 7) % 11));
            c->SetSeriesCaption(s, QStringLiteral("Domain %1").arg(s));
        }
        c->EndUpdate();
        return c;
    }();
    return *p;
}

// 50 bar series of 1,000 points; visible: the window (the chart's default 6, or every point).
Chart *makeBars(int visible)
{
    {
        auto *c = new Chart;
        prepare(*c);
        const int series = quick() ? 5 : 50;
        const int points = quick() ? 100 : 1000;
        c->BeginUpdate();
        c->SetNPoint(points);
        // A quick run has only 100 points, so a request for 1,000 is cut to 100.
        c->SetNVisiblePoint(std::min(visible, points));
        // Starts in the middle of the data: with 1,000 points and a window of six, this asks for
        // points 500 to 505.
        c->SetLeftVisiblePoint(points / 2);
        for (int s = 1; s <= series; ++s) {
            c->AddSeries(charts::KindBar, 0, QColor::fromHsv((s * 37) % 360, 200, 220),
                         QStringLiteral("S%1").arg(s));
            // Values stay between 10 and 99, so every bar has some height: series 1 at point 1
            // gets 10 + 20 = 30.
            for (int p = 1; p <= points; ++p)
                c->SetValue(s, p, float(10 + (s * 13 + p * 7) % 90));
        }
        c->EndUpdate();
        return c;
    }
}

Chart &bars()
{
    // A chart of its own, apart from the one with all points in view, so neither benchmark has to
    // change the other's window.
    static Chart *b = makeBars(6);
    return *b;
}

Chart &allBars()
{
    static Chart *b = makeBars(1000);
    return *b;
}

Chart &lines()
{
    static Chart *l = [] {
        auto *c = new Chart;
        prepare(*c);
        c->SetChart3D(false);
        const int series = quick() ? 4 : 16;
        const int points = quick() ? 128 : 1024;
        c->BeginUpdate();
        c->SetNPoint(points);
        c->SetNVisiblePoint(points);
        for (int s = 1; s <= series; ++s) {
            c->AddLineSeries(0, QColor::fromHsv((s * 23) % 360, 255, 200), QStringLiteral("L%1").arg(s));
            // Sine waves between 10 and 90, about 314 points long, so 1,024 points show a little
            // over three of them. Each series is shifted by one radian, which makes the lines
            // cross instead of lying on each other.
            for (int p = 1; p <= points; ++p)
                c->SetValue(s, p, float(50 + 40 * std::sin(p * 0.02 + s)));
        }
        c->EndUpdate();
        return c;
    }();
    return *l;
}

// Has no series or values added, so drawing it costs only what the frame itself costs.
Chart &empty()
{
    static Chart *e = [] {
        auto *c = new Chart;
        prepare(*c);
        return c;
    }();
    return *e;
}

// Draws straight into an image, so no chart has to be shown and no event loop has to run. The
// image is kept from one pass to the next.
void repaint(benchmark::State &state, TSCMain &chart)
{
    QImage image;
    for (auto _ : state) {
        chart.DrawToBitmap(image, aaHi);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void hitTest(benchmark::State &state, TSCMain &chart, QPoint at)
{
    QImage image;
    chart.DrawToBitmap(image, aaHi); // the layout the screen uses
    THintInfo info;
    bool hit = false;
    for (auto _ : state) {
        hit = static_cast<Chart &>(chart).HitTest(at.x(), at.y(), info);
        benchmark::DoNotOptimize(hit);
    }
    // Reports the last result, so that the output shows whether the point chosen by the caller met
    // anything.
    state.counters["hit"] = hit ? 1 : 0;
}

void BM_FramePeer(benchmark::State &state)
{
    repaint(state, empty());
}

void BM_Pie3D26Slices(benchmark::State &state)
{
    repaint(state, pie());
}

void BM_Bars50x1000(benchmark::State &state)
{
    repaint(state, bars());
}

// Every one of the 1,000 points in view: 50 layers of one-pixel bars, painted back to front.
void BM_Bars50x1000AllVisible(benchmark::State &state)
{
    repaint(state, allBars());
}

void BM_Lines16x1024(benchmark::State &state)
{
    repaint(state, lines());
}

void BM_HitPie(benchmark::State &state)
{
    const TRect r = pie().PieRect();
    // Aims a fifth of the width left of the centre and five pixels below it, away from the spot
    // where all slices meet: 200 pixels to the left in a pie 1,000 wide.
    hitTest(state, pie(), QPoint((r.Left + r.Right) / 2 - r.width() / 5, (r.Top + r.Bottom) / 2 + 5));
}

void BM_HitBars(benchmark::State &state)
{
    Chart &c = bars();
    // The third point of the window, three pixels above the plot's bottom edge, near the foot of
    // the bars, so that the aim does not hang on a bar's value.
    hitTest(state, c, QPoint(c.PointX(c.LeftVisiblePoint() + 2), c.PlotLayout().plot.Bottom - 3));
}

void BM_HitBarsAllVisible(benchmark::State &state)
{
    Chart &c = allBars();
    hitTest(state, c, QPoint(c.PointX(c.NPoint() / 2), c.PlotLayout().plot.Bottom - 3));
}

// The worst case: between the lines, so that every series is drawn on the mask.
void BM_HitLinesMiss(benchmark::State &state)
{
    Chart &c = lines();
    // The hit counter has to read 0 here: a 1 would mean that the point had met a line and the
    // time was not that of a full miss.
    hitTest(state, c, QPoint(c.PointX(c.NPoint() / 2) + 1, c.PlotLayout().plot.Top + 2));
}

} // namespace

// The frame comes first, as the base for the repaints after it. Hit tests are reported in
// microseconds, repaints in milliseconds.
BENCHMARK(BM_FramePeer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pie3D26Slices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bars50x1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bars50x1000AllVisible)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lines16x1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitPie)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitBars)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitBarsAllVisible)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitLinesMiss)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    // Must come before the QApplication, which picks its platform when it is constructed. A
    // platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the arguments it knows; anything left, such as a mistyped option,
    // ends the run before a chart is built.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
