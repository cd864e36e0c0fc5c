// The chart base's frame: a full-HD chart rendered with the high-quality supersampling (shapes at twice
// the size, the triangle-filter reduction, then texts at normal size), against the two reductions alone
// and Qt's own smooth scaling of the same image as the peer; and the hit test through the hit mask,
// against a plain fill of an image of the mask's size.

#include "reports/charts/SCDraw.h"
#include "reports/charts/SCMain.h"

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

bool quick()
{
    return std::getenv("QV_BENCH_QUICK") != nullptr;
}

QSize frameSize()
{
    return quick() ? QSize(320, 180) : QSize(1920, 1080);
}

// Six 3D boxes in the plot: little of the plot's own drawing, so the figures are the frame's.
class BenchChart : public TSCMain
{
public:
    BenchChart()
    {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSize(10);
        setFont(f);
        SetNPoint(1);
        BeginUpdate();
        SetNSeries(6);
        for (int s = 1; s <= 6; ++s) {
            SetSeriesCaption(s, QStringLiteral("domain%1.example").arg(s));
            SetSeriesColor(s, QColor::fromHsv(s * 50, 200, 230));
            SetValue(s, 1, float(s * 7));
        }
        SetTopCaption(QStringLiteral("<center><b>Sent by domain</b></center>"));
        EndUpdate();
    }
    TRect plot;

protected:
    void SeriesCountChanged(int n) override
    {
        while (NSeries() < n)
            AddSeriesData(1, 0, false, true);
        while (NSeries() > n)
            DeleteSeries(NSeries());
        Changed(3);
    }
    void PointCountChanged(int) override { Changed(3); }
    void GetLegendText(int s, QString &text) override { text = GetSeriesCaption(s); }
    void Layout(QPainter &, const TRect &r) override { plot = r; }
    void UpdatePositions() override {}
    // The shape pass only reads the chart, so it is drawn in bands as the real charts' is.
    bool DrawsShapesInBands() const override { return true; }
    TRect box(int s) const
    {
        const int w = plot.width() / (2 * NSeries());
        const int top = plot.Bottom - int(plot.height() * GetValue(s, 1) / 50);
        return TRect{plot.Left + (2 * s - 1) * w, top, plot.Left + 2 * s * w, plot.Bottom};
    }
    void DrawChart(QPainter &canvas, bool textPass) override
    {
        if (textPass)
            return;
        const int d = plot.width() / 60;
        for (int s = 1; s <= NSeries(); ++s) {
            const TRect b = box(s);
            DrawBox3D(canvas, b.Left, b.Top, b.Right, b.Bottom, d, GetSeriesColor(s),
                      DarkenColor(GetSeriesColor(s)), true, true);
        }
    }
    bool HitTestChart(QPainter &canvas, QPoint p, THintInfo &info) override
    {
        for (int s = NSeries(); s >= 1; --s) {
            const TRect b = box(s);
            DrawBox(canvas, b.Left, b.Top, b.Right, b.Bottom, Qt::black, false);
            if (IsMaskHit(p.x(), p.y())) {
                info.ASeries = s;
                info.APoint = 1;
                return true;
            }
        }
        return false;
    }
    void GetHintText(const THintInfo &, QString &) override {}
    void DrawFocus(QPainter &, const THintInfo &, bool) override {}
};

QImage drawnImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    for (int i = 0; i < 40; ++i) {
        p.setBrush(QColor::fromHsv(i * 9, 255, 200));
        p.drawEllipse(QPoint(size.width() * i / 40, size.height() / 2), size.width() / 12, size.height() / 3);
    }
    return image;
}

void BM_FrameHi(benchmark::State &state)
{
    BenchChart chart;
    chart.resize(frameSize());
    QImage bitmap;
    for (auto _ : state) {
        chart.DrawToBitmap(bitmap, TAntiAlias(state.range(0)));
        benchmark::DoNotOptimize(bitmap.constBits());
    }
}
BENCHMARK(BM_FrameHi)->Arg(aaHi)->Arg(aaLo)->Arg(aaNone)->Unit(benchmark::kMillisecond);

void BM_ResampleBitmap(benchmark::State &state)
{
    const QImage source = drawnImage(frameSize() * 2);
    QImage target(frameSize(), QImage::Format_RGB32);
    for (auto _ : state) {
        ResampleBitmap(source, target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_ResampleBitmap)->Unit(benchmark::kMillisecond);

void BM_HalveBitmap(benchmark::State &state)
{
    const QImage source = drawnImage(frameSize() * 2);
    QImage target(frameSize(), QImage::Format_RGB32);
    for (auto _ : state) {
        HalveBitmap(source, target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_HalveBitmap)->Unit(benchmark::kMillisecond);

// The peer: Qt's smooth reduction of the same image.
void BM_QtSmoothScaled(benchmark::State &state)
{
    const QImage source = drawnImage(frameSize() * 2);
    for (auto _ : state) {
        QImage target = source.scaled(frameSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_QtSmoothScaled)->Unit(benchmark::kMillisecond);

class HitChart : public BenchChart
{
public:
    using BenchChart::box;
};

void BM_HitTest(benchmark::State &state)
{
    HitChart chart;
    chart.resize(frameSize());
    QImage bitmap;
    chart.DrawToBitmap(bitmap, aaNone);
    const TRect b = chart.box(1); // the last one tested
    const QPoint p((b.Left + b.Right) / 2, b.Bottom - 2);
    THintInfo info;
    for (auto _ : state) {
        benchmark::DoNotOptimize(chart.HitTest(p.x(), p.y(), info));
    }
    if (info.ASeries != 1)
        state.SkipWithError("the hit test missed");
}
BENCHMARK(BM_HitTest)->Unit(benchmark::kMicrosecond);

// The peer: clearing an image the size of the mask, in the mask's format.
void BM_MaskSizedFill(benchmark::State &state)
{
    QImage mask(frameSize(), QImage::Format_Grayscale8);
    for (auto _ : state) {
        mask.fill(255);
        benchmark::DoNotOptimize(mask.constBits());
    }
}
BENCHMARK(BM_MaskSizedFill)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
