/*
 * Holds the data of a chart, lays out its captions and legend, paints it through an off-screen
 * bitmap and handles hints and clicks. Many setters report a change level: 3 asks for a new
 * layout, 2 for new positions and 1 for drawing only. The highest level waits until the next
 * paint, which does that much work and resets it to 0. Shapes and text are drawn in separate
 * passes, so that shapes can be drawn at twice the size and reduced, on several threads if
 * allowed, while text is drawn at final size. Mouse positions are tested against the layout of the
 * widget's own size.
 */
#include "reports/charts/SCMain.h"

#include "reports/charts/SCDraw.h"
#include "reports/charts/SCFormat.h"
#include "reports/charts/SCHint.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

TLegend::TLegend(QObject *parent) : QObject(parent) {}

// Each setter of the legend emits changed even for an equal value, and the chart answers with a
// full new layout.
void TLegend::SetAlignment(TLegendAlignment value)
{
    m_alignment = value;
    emit changed();
}

void TLegend::SetColor(const QColor &value)
{
    m_color = value;
    emit changed();
}

void TLegend::SetFrame(bool value)
{
    m_frame = value;
    emit changed();
}

void TLegend::SetVisible(bool value)
{
    m_visible = value;
    emit changed();
}

void TLegend::SetMaxWidth(int value)
{
    // A value outside 0..50 is ignored without a signal.
    if (value < 0 || value > 50)
        return;
    m_maxWidth = value;
    emit changed();
}

namespace {

// Restores the drawing scale even when drawing throws.
class ScaleGuard
{
public:
    ScaleGuard(int &scale, int value) : m_scale(scale), m_saved(scale) { m_scale = value; }
    ~ScaleGuard() { m_scale = m_saved; }

private:
    // Refers to the owner's scale, so the guard must end before that owner does.
    int &m_scale;
    int m_saved;
};

// Threads kept for the life of the program that help with one job at a time. A band's painter needs
// the font engines, which every thread loads for itself, so threads made afresh for each frame would
// load them again each time.
class BandWorkers
{
public:
    // The calling thread counts as one of these, so at most seven threads are kept.
    static constexpr int MaxThreads = 8;

    static BandWorkers &shared()
    {
        // Never destroyed: the threads wait on it until the program ends.
        static BandWorkers *workers = new BandWorkers;
        return *workers;
    }

    // Runs job on the caller and on up to helpers of the threads at once, and returns when every copy
    // has returned. The job must finish its work however few copies run: a copy that starts late finds
    // nothing left to do. While another caller's job runs, the caller runs its job alone.
    void run(int helpers, const std::function<void()> &job)
    {
        std::unique_lock lock(m_mutex);
        // A job is already set while another caller is inside run, and also when a job itself
        // calls run. Waiting here could block that second case forever, so the work is done on the
        // spot.
        if (m_job || helpers <= 0) {
            lock.unlock();
            job();
            return;
        }
        try {
            // Threads are started on first need and added when a later job asks for more. They
            // cannot take work before the lock is released below.
            while (int(m_threads.size()) < std::min(helpers, MaxThreads - 1))
                m_threads.emplace_back([this] { serve(); });
        } catch (const std::system_error &) {
            // No more threads to be had: those there are do the work.
        }
        // Only a pointer is kept. It stays valid because run does not return before the last
        // helper has left the job.
        m_job = &job;
        // These are tickets for copies, not threads: a helper that finishes early may take another
        // one and find nothing left to do.
        m_wanted = helpers;
        m_wake.notify_all();
        lock.unlock();
        // The lock must be free here so that helpers can start. The job must not throw on this
        // thread either, or the tickets below would not be withdrawn.
        job();
        lock.lock();
        // Withdraws the tickets nobody took. Without this a helper could wake after the wait below
        // and call a job that no longer exists; with it, a running count of 0 is final.
        m_wanted = 0;
        m_idle.wait(lock, [this] { return m_running == 0; });
        m_job = nullptr;
    }

private:
    void serve()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            // The condition also covers a thread that was created only after the notification was
            // sent, and wake-ups without cause.
            m_wake.wait(lock, [this] { return m_wanted > 0; });
            --m_wanted;
            ++m_running;
            // Read under the lock; the job then runs without it, so that the copies work side by
            // side.
            const std::function<void()> *job = m_job;
            lock.unlock();
            (*job)(); // never throws: the job keeps its own failures
            lock.lock();
            if (--m_running == 0)
                m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<std::thread> m_threads;
    const std::function<void()> *m_job = nullptr;
    int m_wanted = 0;
    int m_running = 0;
};

} // namespace

TSCMain::TSCMain(QWidget *parent) : QWidget(parent)
{
    // Qt then does not clear the widget before painting, which works because the bitmap covers all
    // of it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is down and no hint would appear on
    // hovering.
    setMouseTracking(true);
    resize(320, 220);
    m_foreColor = palette().color(QPalette::Text);
    m_backColor = palette().color(QPalette::Base);
    m_fontColor = palette().color(QPalette::Text);
    m_legend = new TLegend(this);
    // Set before the signal is connected, so the constructor causes no change notice.
    m_legend->SetColor(palette().color(QPalette::Base));
    connect(m_legend, &TLegend::changed, this, [this] { Changed(3); });
}

TSCMain::~TSCMain()
{
    FreeHitMask();
}

int TSCMain::shapeBandRows(int rows, int &threads) const
{
    // The result is the number of rows per band, or 0 for drawing in one piece. For 440 rows and 8
    // threads, with no band count set, there are 8 bands: 440 / 8 is 55, made even as 56, so seven
    // bands have 56 rows and the last has 48.
    threads = std::min(m_drawBands > 0 ? m_drawBands : int(std::thread::hardware_concurrency()),
                       BandWorkers::MaxThreads);
    // One band per thread: every band draws the whole scene clipped, so more bands cost more than the
    // better balance between them saves.
    const int bands = std::min(m_drawBands > 0 ? m_drawBands : threads, rows / 32);
    // hardware_concurrency may return 0 when the count is unknown; that too ends in drawing in one
    // piece. The division by 32 above keeps small images from being cut into thin strips.
    if (!DrawsShapesInBands() || threads < 2 || bands < 2)
        return 0;
    // Even band edges: each band's own target rows are the halves of its rows.
    return ((rows + bands - 1) / bands + 1) & ~1;
}

void TSCMain::drawShapesInBands(QImage &large, const TRect &full, int border, TAntiAlias antiAlias,
                                QImage &target, int perBand, int threads)
{
    const int rows = large.height();
    const int bands = (rows + perBand - 1) / perBand;
    // The prepared reduction is kept from frame to frame and rebuilt only when the filter or one
    // of the sizes differs.
    if (!m_reduction || m_reduction->filter() != antiAlias || m_reduction->sourceSize() != large.size() ||
        m_reduction->targetSize() != target.size())
        m_reduction = std::make_unique<charts::Reduction>(antiAlias, large.size(), target.size());
    const charts::Reduction &reduction = *m_reduction;

    // Every band's legend measures the same texts: once is enough.
    struct Measured
    {
        // A width of -1 tells DrawLegend to measure for itself. The destructor puts it back on
        // every way out, an exception included, so a later text change cannot meet an old width.
        int &widest;
        ~Measured() { widest = -1; }
    } measured{m_bandLegendWidest};
    if (NSeries() > 0 && m_legend->Visible()) {
        QPainter canvas(&large);
        canvas.setFont(font());
        m_bandLegendWidest = widestLegendText(canvas);
    }

    // Detached once here: the threads write through views of the same pixels.
    uchar *pixels = large.bits();
    target.bits();
    const qsizetype stride = large.bytesPerLine();

    // The two counters hand each band number to exactly one thread, first for drawing and then for
    // reducing.
    std::atomic<int> nextDraw{0};
    std::atomic<int> nextReduce{0};
    std::vector<std::atomic<bool>> drawn(static_cast<size_t>(bands));
    std::mutex failureMutex;
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    // Called only inside a catch block. The first exception is kept, and the flag makes the
    // remaining bands skip their work.
    auto fail = [&] {
        const std::lock_guard lock(failureMutex);
        if (!failure)
            failure = std::current_exception();
        failed = true;
    };
    const std::function<void()> job = [&] {
        // All drawing is handed out before any reduction, so a reduction only ever waits for bands that
        // a running thread is drawing.
        for (int band; (band = nextDraw++) < bands;) {
            try {
                if (!failed) {
                    // A paint device of its own over the whole image: every band's painter clips lines
                    // against the same device rectangle, so a band's pixels are those of one painter.
                    QImage view(pixels, large.width(), large.height(), stride, large.format());
                    view.setDotsPerMeterX(large.dotsPerMeterX());
                    view.setDotsPerMeterY(large.dotsPerMeterY());
                    // The last band takes whatever rows are left, which may be fewer than perBand.
                    const QRect rect(0, band * perBand, large.width(),
                                     std::min(perBand, rows - band * perBand));
                    QPainter canvas(&view);
                    // The clip has to be set before BandClip is created, since that object
                    // describes the painter's clip as the band.
                    canvas.setClipRect(rect);
                    const charts::BandClip clip(canvas, rect);
                    DrawFrame(canvas, full, false, border);
                }
            } catch (...) {
                fail();
            }
            // Marked even when drawing failed or was skipped. Otherwise a thread waiting below for
            // this band would never wake.
            drawn[size_t(band)] = true;
            drawn[size_t(band)].notify_all();
        }
        for (int band; (band = nextReduce++) < bands;) {
            // Both products are even, so the halves are exact and neighbouring ranges meet without
            // gap or overlap: with 56 rows per band, band 1 writes target rows 28 to 55.
            const int from = band * perBand / 2;
            const int to = std::min((band + 1) * perBand, rows) / 2;
            const auto [lo, hi] = reduction.sourceRows(from, to);
            // A filter may read source rows beyond its own band, so every band touched by [lo, hi)
            // has to be finished before the reduction starts.
            for (int k = lo / perBand; k < bands && k * perBand < hi; ++k)
                drawn[size_t(k)].wait(false);
            try {
                if (!failed)
                    reduction.run(large, target, from, to);
            } catch (...) {
                fail();
            }
        }
    };
    // The calling thread is one of the workers, hence one helper fewer.
    BandWorkers::shared().run(threads - 1, job);
    // Raised again only now, when no thread uses the local state any more, and on the calling
    // thread, where paintEvent can catch it.
    if (failure)
        std::rethrow_exception(failure);
}

void TSCMain::SetNSeries(int value)
{
    if (value < 1 || value > MaxSeries)
        return;
    SeriesCountChanged(value);
}

void TSCMain::SetNPoint(int value)
{
    if (value < 1 || value > MaxPoints)
        return;
    const int old = m_nPoint;
    // Added points get empty captions and zero values; points beyond the new count lose theirs for
    // good.
    while (m_pointCaptions.size() < value)
        m_pointCaptions.append(QString());
    m_pointCaptions.resize(value);
    m_nPoint = value;
    for (const auto &series : std::as_const(m_series)) {
        for (QList<float> &row : series->Values)
            row.resize(value, 0.0f);
        for (QList<int> &row : series->Pixels)
            row.resize(value, 0);
        // Series without percents have an empty list, which must stay empty.
        if (series->HasPercents)
            series->Percents.resize(value, 0.0f);
    }
    // Called last, when every list already has the new length; it receives the old count for
    // comparison.
    PointCountChanged(old);
}

TSeriesData *TSCMain::seriesData(int aSeries)
{
    // Series are numbered from 1. Null for a number out of range is what lets the accessors below
    // ignore bad numbers quietly.
    return (aSeries >= 1 && aSeries <= m_series.size()) ? m_series.at(aSeries - 1).get() : nullptr;
}

const TSeriesData *TSCMain::seriesData(int aSeries) const
{
    return (aSeries >= 1 && aSeries <= m_series.size()) ? m_series.at(aSeries - 1).get() : nullptr;
}

void TSCMain::SetValue(int aSeries, int aPoint, float value)
{
    TSeriesData *s = seriesData(aSeries);
    if (!s || aPoint < 1 || aPoint > m_nPoint || s->Values.isEmpty())
        return;
    // Stores into the first value row and asks for a new layout on each call. SetValueAt writes to
    // any row without doing so.
    s->Values[0][aPoint - 1] = value;
    Changed(3);
}

void TSCMain::SetValueAt(int aSeries, int aPoint, float value, int aIndex)
{
    // No change is reported here, so a caller can store many values and then announce them once
    // with Changed.
    TSeriesData *s = seriesData(aSeries);
    if (!s || aPoint < 1 || aPoint > m_nPoint || aIndex < 1 || aIndex > s->Values.size())
        return;
    s->Values[aIndex - 1][aPoint - 1] = value;
}

float TSCMain::GetValue(int aSeries, int aPoint) const
{
    return GetValueAt(aSeries, aPoint, 1);
}

float TSCMain::GetValueAt(int aSeries, int aPoint, int aIndex) const
{
    const TSeriesData *s = seriesData(aSeries);
    // A point or row out of range reads as 0, which cannot be told from a stored 0.
    if (!s || aPoint < 1 || aPoint > m_nPoint || aIndex < 1 || aIndex > s->Values.size())
        return 0;
    return s->Values.at(aIndex - 1).at(aPoint - 1);
}

void TSCMain::SetSeriesCaption(int aSeries, const QString &text)
{
    if (TSeriesData *s = seriesData(aSeries)) {
        s->Caption = text;
        Changed(3);
    }
}

QString TSCMain::GetSeriesCaption(int aSeries) const
{
    const TSeriesData *s = seriesData(aSeries);
    return s ? s->Caption : QString();
}

void TSCMain::SetPointCaption(int aPoint, const QString &text)
{
    if (aPoint < 1 || aPoint > m_pointCaptions.size())
        return;
    m_pointCaptions[aPoint - 1] = text;
    Changed(3);
}

QString TSCMain::GetPointCaption(int aPoint) const
{
    return (aPoint >= 1 && aPoint <= m_pointCaptions.size()) ? m_pointCaptions.at(aPoint - 1) : QString();
}

void TSCMain::SetSeriesColor(int aSeries, const QColor &color)
{
    // Like the kind and the attributes, the colour is stored without a repaint; the caller has to
    // report the change.
    if (TSeriesData *s = seriesData(aSeries))
        s->Color = color;
}

QColor TSCMain::GetSeriesColor(int aSeries) const
{
    const TSeriesData *s = seriesData(aSeries);
    return s ? s->Color : QColor(0, 0, 0);
}

void TSCMain::SetSeriesKind(int aSeries, int kind)
{
    // Only the low byte is kept, so 257 becomes 1.
    if (TSeriesData *s = seriesData(aSeries))
        s->Kind = kind & 0xff;
}

int TSCMain::GetSeriesKind(int aSeries) const
{
    const TSeriesData *s = seriesData(aSeries);
    return s ? s->Kind : 0;
}

void TSCMain::SetSeriesAttr(int aSeries, int aIndex, int value)
{
    TSeriesData *s = seriesData(aSeries);
    if (s && aIndex >= 1 && aIndex <= s->Attrs.size())
        s->Attrs[aIndex - 1] = value;
}

int TSCMain::GetSeriesAttr(int aSeries, int aIndex) const
{
    const TSeriesData *s = seriesData(aSeries);
    return (s && aIndex >= 1 && aIndex <= s->Attrs.size()) ? s->Attrs.at(aIndex - 1) : 0;
}

void TSCMain::SetPixelY(int aSeries, int aPoint, int aIndex, int y)
{
    TSeriesData *s = seriesData(aSeries);
    // Series added without pixel rows have an empty list, so every index fails the check and the
    // call does nothing.
    if (s && aIndex >= 1 && aIndex <= s->Pixels.size() && aPoint >= 1 && aPoint <= m_nPoint)
        s->Pixels[aIndex - 1][aPoint - 1] = y;
}

int TSCMain::GetPixelY(int aSeries, int aPoint, int aIndex) const
{
    const TSeriesData *s = seriesData(aSeries);
    if (s && aIndex >= 1 && aIndex <= s->Pixels.size() && aPoint >= 1 && aPoint <= m_nPoint)
        return s->Pixels.at(aIndex - 1).at(aPoint - 1);
    return 0;
}

void TSCMain::SetPercent(int aSeries, int aPoint, float value)
{
    TSeriesData *s = seriesData(aSeries);
    if (s && s->HasPercents && aPoint >= 1 && aPoint <= m_nPoint)
        s->Percents[aPoint - 1] = value;
}

float TSCMain::GetPercent(int aSeries, int aPoint) const
{
    const TSeriesData *s = seriesData(aSeries);
    if (s && s->HasPercents && aPoint >= 1 && aPoint <= m_nPoint)
        return s->Percents.at(aPoint - 1);
    return 0;
}

int TSCMain::AddSeriesData(int nValues, int nAttrs, bool withPixels, bool withPercents)
{
    auto s = std::make_shared<TSeriesData>();
    // A series has at least one value row, even for a count of 0 or less; SetValue and GetValue
    // work on that row.
    s->NValues = std::max(1, nValues);
    for (int i = 0; i < s->NValues; ++i) {
        // Every row is as long as the point count, which SetNPoint keeps up later. This is why the
        // accessors check a point against the count alone.
        s->Values.append(QList<float>(m_nPoint, 0.0f));
        if (withPixels)
            s->Pixels.append(QList<int>(m_nPoint, 0));
    }
    s->HasPercents = withPercents;
    if (withPercents)
        s->Percents = QList<float>(m_nPoint, 0.0f);
    if (nAttrs > 0)
        s->Attrs = QList<int>(nAttrs, 0);
    m_series.append(s);
    // The new series goes to the end, so the new count is also its number. No repaint is
    // requested.
    return int(m_series.size());
}

void TSCMain::DeleteSeries(int aSeries)
{
    // The series after the removed one move down by one number, so numbers held by callers go
    // stale.
    if (aSeries >= 1 && aSeries <= m_series.size())
        m_series.removeAt(aSeries - 1);
}

void TSCMain::ExchangeSeries(int a, int b)
{
    if (seriesData(a) && seriesData(b))
        m_series.swapItemsAt(a - 1, b - 1);
}

void TSCMain::ScrollLeft(int n)
{
    if (n < 1 || n > m_nPoint)
        return;
    for (const auto &series : std::as_const(m_series)) {
        for (QList<float> &row : series->Values) {
            // Moving forward is right for this overlap, as the target lies before the source. With
            // n = 2 the values 1 2 3 4 5 become 3 4 5 0 0.
            std::move(row.begin() + n, row.end(), row.begin());
            std::fill(row.end() - n, row.end(), 0.0f);
        }
    }
    for (int i = 0; i < m_nPoint - n; ++i)
        m_pointCaptions[i] = m_pointCaptions.at(i + n);
    // Level 2 recomputes the positions but keeps the layout.
    Changed(2);
}

void TSCMain::ScrollRight(int n)
{
    if (n < 1 || n > m_nPoint)
        return;
    for (const auto &series : std::as_const(m_series)) {
        for (QList<float> &row : series->Values) {
            // The target lies after the source, so the copy must run from the end. With n = 2 the
            // values 1 2 3 4 5 become 0 0 1 2 3.
            std::move_backward(row.begin(), row.end() - n, row.end());
            std::fill(row.begin(), row.begin() + n, 0.0f);
        }
    }
    // From the right end backward, so nothing is overwritten before it is copied.
    for (int i = m_nPoint - 1; i >= n; --i)
        m_pointCaptions[i] = m_pointCaptions.at(i - n);
    Changed(2);
}

void TSCMain::Clear(int what)
{
    // 0 clears everything, 1 the values, 2 the series captions and 3 the point captions. The
    // numbers of series and points stay, and no change is reported.
    for (const auto &series : std::as_const(m_series)) {
        if (what == 0 || what == 1) {
            for (QList<float> &row : series->Values)
                std::fill(row.begin(), row.end(), 0.0f);
        }
        if (what == 0 || what == 2)
            series->Caption.clear();
    }
    if (what == 0 || what == 3) {
        for (QString &caption : m_pointCaptions)
            caption.clear();
    }
}

void TSCMain::BeginUpdate()
{
    // This is a flag and not a counter: the first EndUpdate switches updates on again, however
    // many BeginUpdate calls came before it.
    m_updatesEnabled = false;
}

void TSCMain::EndUpdate()
{
    m_updatesEnabled = true;
    // Changes made in between left no level behind, so the full layout is asked for.
    Changed(3);
}

QString TSCMain::FormatValue(float value) const
{
    return charts::formatValue(m_valueFormat, value);
}

QString TSCMain::FormatPercent(float value, bool parenthesised)
{
    return charts::formatPercent(value, parenthesised);
}

void TSCMain::SetBorderWidth(int value)
{
    if (value < 0)
        return;
    m_borderWidth = value;
    Changed(3);
}

void TSCMain::SetTopCaption(const QString &text)
{
    m_topCaption.Text = text;
    Changed(3);
}

void TSCMain::SetBottomCaption(const QString &text)
{
    m_bottomCaption.Text = text;
    Changed(3);
}

void TSCMain::SetForeColor(const QColor &color)
{
    m_foreColor = color;
    Changed(1);
}

void TSCMain::SetBackColor(const QColor &color)
{
    m_backColor = color;
    Changed(1);
}

void TSCMain::SetAntiAlias(TAntiAlias value)
{
    m_antiAlias = value;
    Changed(1);
}

void TSCMain::SetChart3D(bool value)
{
    m_chart3D = value;
    Changed(3);
}

void TSCMain::SetValueFormat(const QString &format)
{
    m_valueFormat = format;
    Changed(3);
}

void TSCMain::SetShowHint(bool value)
{
    m_showHint = value;
    if (!value)
        HideHintWindow();
}

void TSCMain::SetFontColor(const QColor &color)
{
    m_fontColor = color;
    Changed(1);
}

void TSCMain::SetChartFont(const QFont &font)
{
    setFont(font); // the font change event recalculates
}

void TSCMain::Changed(int level)
{
    // The callback runs even while updates are held back; only the redraw is suppressed.
    if (OnChange)
        OnChange(this);
    if (!m_updatesEnabled)
        return;
    // A pending higher level must survive a lower one: a colour change (1) after a caption change
    // (3) still needs the layout.
    m_redrawLevel = std::max(m_redrawLevel, level);
    if (m_showHint) {
        HideHintWindow();
        // Makes mouseMoveEvent drop one move, so the hint just hidden does not come straight back.
        m_skipNextMouseMove = true;
        m_hintInfo = THintInfo();
    }
    // The repaint from the off-screen bitmap removes any focus mark.
    m_focusShown = false;
    update();
}

int TSCMain::ScaledTextHeight(QPainter &canvas) const
{
    // The font keeps its normal size at double scale, because no text is drawn in that pass; only
    // the room it takes is multiplied.
    return charts::textHeightWg(canvas.fontMetrics()) * m_scale;
}

int TSCMain::widestLegendText(QPainter &canvas)
{
    const QFontMetrics fm = canvas.fontMetrics();
    int widest = 0;
    for (int i = 1; i <= NSeries(); ++i) {
        QString text;
        GetLegendText(i, text);
        // The result is in unscaled pixels, and the callers multiply it by the scale.
        widest = std::max(widest, fm.horizontalAdvance(text));
    }
    return widest;
}

QImage &TSCMain::measureImage()
{
    // One pixel is enough, as this image only lends its font metrics to a layout and is not drawn
    // on.
    if (m_measure.isNull())
        m_measure = QImage(1, 1, QImage::Format_RGB32);
    return m_measure;
}

void TSCMain::Recalculate(QPainter &canvas, const TRect &rect, int border)
{
    // Level 3 passes on to level 2, since new positions depend on the new layout. Level 1 goes
    // through unchanged and is left for the caller to clear.
    if (m_redrawLevel == 3) {
        TRect r = rect.inset(border * m_scale);
        canvas.setFont(font());
        // The frame takes the room of captions and legend out of r, and the chart is laid out in
        // what remains.
        LayoutFrame(canvas, r);
        Layout(canvas, r);
        m_redrawLevel = 2;
    }
    if (m_redrawLevel == 2) {
        UpdatePositions();
        m_redrawLevel = 0;
    }
}

void TSCMain::LayoutFrame(QPainter &canvas, TRect &rect)
{
    if (!m_topCaption.Text.isEmpty()) {
        // Starts as an empty rectangle at the corner; measuring fills in its right and bottom
        // edges.
        TRect r{rect.Left, rect.Top, rect.Left, rect.Top};
        DrawMarkup(canvas, m_topCaption.Text, r, false);
        m_topCaption.X = rect.Left;
        m_topCaption.Y = rect.Top;
        // The measured height is in normal pixels: a caption 16 high takes 32 rows at scale 2.
        rect.Top += r.height() * m_scale;
    }
    if (!m_bottomCaption.Text.isEmpty()) {
        TRect r{rect.Left, rect.Top, rect.Left, rect.Top};
        DrawMarkup(canvas, m_bottomCaption.Text, r, false);
        // The bottom edge is raised first, and the caption then starts exactly on the new edge.
        rect.Bottom -= r.height() * m_scale;
        m_bottomCaption.X = rect.Left;
        m_bottomCaption.Y = rect.Bottom;
    }
    // The legend comes after both captions and so only gets the space between them.
    if (NSeries() > 0) {
        const int h = ScaledTextHeight(canvas);
        const int widest = m_legend->Visible() ? widestLegendText(canvas) * m_scale : 0;
        charts::LegendGeometry g{m_legendRect, m_legendColumns, m_legendTextWidth};
        charts::layoutLegend(rect, g, m_legend->Alignment(), m_legend->MaxWidth(), m_legend->Visible(),
                             NSeries(), h, widest);
        m_legendRect = g.rect;
        m_legendColumns = g.columns;
        m_legendTextWidth = g.textWidth;
    }
}

void TSCMain::DrawFrame(QPainter &canvas, const TRect &rect, bool textPass, int border)
{
    const TRect inner = rect.inset(border * m_scale);
    canvas.setFont(font());
    THintInfo none;
    const bool legend = NSeries() > 0 && m_legend->Visible();
    if (!textPass) {
        const QRect all = rect.toQRect();
        // Clipped to the frame, so that a larger answer from the chart cannot upset the fill.
        const QRect covered = CoveredByChart().intersected(all);
        if (covered.isEmpty()) {
            canvas.fillRect(all, m_backColor);
        } else {
            // At twice the size the fill is a good share of a frame's time; what the chart covers at
            // once is not filled first.
            for (const QRect &part : QRegion(all).subtracted(covered))
                canvas.fillRect(part, m_backColor);
        }
        canvas.setBrush(QBrush(m_backColor, Qt::SolidPattern));
        canvas.setPen(m_foreColor);
        if (legend)
            DrawLegend(canvas, 0, false, none, QPoint());
        DrawChart(canvas, false);
        return;
    }
    // The text pass fills no background, because it draws over the finished shapes.
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(m_fontColor);
    if (!m_topCaption.Text.isEmpty()) {
        TRect r = inner;
        DrawMarkup(canvas, m_topCaption.Text, r, true);
    }
    if (!m_bottomCaption.Text.isEmpty()) {
        TRect r = inner;
        r.Top = m_bottomCaption.Y;
        DrawMarkup(canvas, m_bottomCaption.Text, r, true);
    }
    if (legend)
        DrawLegend(canvas, 0, true, none, QPoint());
    // DrawLegend leaves the pen in the foreground colour, so the text colour is set again before
    // the chart draws its labels.
    canvas.setPen(m_fontColor);
    canvas.setBrush(Qt::NoBrush);
    DrawChart(canvas, true);
}

bool TSCMain::DrawLegend(QPainter &canvas, int mode, bool textPass, THintInfo &info, QPoint p)
{
    canvas.setPen(m_foreColor);
    // Mode 0 draws the legend, 1 marks the item whose frame is in info, and 2 looks for the item
    // under p and draws nothing. Only mode 2 can return true.
    if (mode == 1) {
        const QPainter::CompositionMode saved = canvas.compositionMode();
        const QBrush savedBrush = canvas.brush();
        // Inverts the pixels under the outline, so the mark shows on any background.
        canvas.setCompositionMode(QPainter::RasterOp_NotDestination);
        canvas.setBrush(Qt::NoBrush);
        canvas.drawRect(QRect(info.Left, info.Top, info.Right - info.Left, info.Bottom - info.Top));
        canvas.setBrush(savedBrush);
        canvas.setCompositionMode(saved);
        return false;
    }
    const int h = ScaledTextHeight(canvas);
    const int m = h / 2;
    const int q = h / 4;
    // With h = 16 the gap m is 8, q is 4 and t is 4: the symbol's front is 12 by 12, set 4 rows
    // down, with a depth of 4.
    const int t = (h - q) / 3;
    const TLegendAlignment alignment = m_legend->Alignment();
    if (mode == 0 && !textPass && m_legend->Frame())
        DrawBox(canvas, m_legendRect.Left - m, m_legendRect.Top - m, m_legendRect.Right + m,
                m_legendRect.Bottom + m, m_legend->Color(), false);
    // During banded drawing the width was measured beforehand and is only read here.
    const int widest = m_bandLegendWidest >= 0 ? m_bandLegendWidest : widestLegendText(canvas);
    // Symbol, gap and widest text: a text of 50 at scale 1 and h = 16 gives 74.
    const int itemWidth = widest * m_scale + h + m;
    const charts::LegendGeometry g{m_legendRect, m_legendColumns, m_legendTextWidth};
    const QFontMetrics fm = canvas.fontMetrics();
    for (int i = 1; i <= NSeries(); ++i) {
        const TRect item = charts::legendItemRect(g, alignment, NSeries(), i, h, itemWidth);
        if (mode == 2) {
            if (item.contains(p)) {
                info.ALegend = i;
                // The frame is kept 2 pixels outside the item, and mode 1 later draws exactly this
                // rectangle.
                info.Left = item.Left - 2;
                info.Top = item.Top - 2;
                info.Right = item.Right + 2;
                info.Bottom = item.Bottom + 2;
                return true;
            }
            continue;
        }
        if (textPass) {
            QString text;
            GetLegendText(i, text);
            // The text starts after the symbol and the gap. It gets the width the layout granted,
            // which may be less than it needs, so it is elided.
            const QRect box(item.Left + h + m, item.Top, std::max(0, m_legendTextWidth), h);
            canvas.setPen(m_fontColor);
            canvas.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                            fm.elidedText(text, Qt::ElideRight, box.width()));
            canvas.setPen(m_foreColor);
        } else {
            const QColor color = GetSeriesColor(i);
            if (m_chart3D)
                DrawBox3D(canvas, item.Left, item.Top + q, item.Left + h - q, item.Top + h, t, color,
                          DarkenColor(color), true, true);
            else
                DrawBox(canvas, item.Left, item.Top, item.Left + h, item.Top + h, color, false);
        }
    }
    return false;
}

void TSCMain::DrawLegendFocus(QPainter &canvas, const THintInfo &info)
{
    if (info.ALegend >= 1) {
        THintInfo copy = info;
        DrawLegend(canvas, 1, false, copy, QPoint());
    }
}

QPainter &TSCMain::PrepareHitMask()
{
    // A painter has to end before its image is replaced, so it goes first.
    m_hitPainter.reset();
    const QSize size(std::max(1, width()), std::max(1, height()));
    if (m_hitMask.size() != size)
        m_hitMask = QImage(size, QImage::Format_Grayscale8);
    // White means empty. Shapes are drawn in black, and IsMaskHit takes a value below 128 as a
    // hit.
    m_hitMask.fill(255);
    m_hitPainter = std::make_unique<QPainter>(&m_hitMask);
    m_hitPainter->setFont(font());
    m_hitPainter->setPen(QPen(Qt::black));
    m_hitPainter->setBrush(QBrush(Qt::black, Qt::SolidPattern));
    return *m_hitPainter;
}

bool TSCMain::IsMaskHit(int x, int y) const
{
    if (m_hitMask.isNull() || x < 0 || y < 0 || x >= m_hitMask.width() || y >= m_hitMask.height())
        return false;
    return m_hitMask.constScanLine(y)[x] < 128;
}

void TSCMain::FreeHitMask()
{
    // The painter must be gone before the image it draws on.
    m_hitPainter.reset();
    m_hitMask = QImage();
}

bool TSCMain::HitTest(int x, int y, THintInfo &info)
{
    // Cleared first, so that a miss leaves no item of an earlier test behind.
    info = THintInfo();
    QPainter &mask = PrepareHitMask();
    const QPoint p(x, y);
    // The legend has precedence: inside its rectangle the chart is not tested, even where no item
    // lies under the point.
    if (NSeries() > 0 && m_legend->Visible() && m_legendRect.contains(p))
        return DrawLegend(mask, 2, false, info, p);
    // Only pixels of the tested point's column are ever read, so the shapes are drawn only there: a hit
    // test then costs far less than drawing them whole.
    mask.setClipRect(QRect(x, 0, 1, std::max(1, height())));
    return HitTestChart(mask, p, info);
}

void TSCMain::DrawToBitmap(QImage &bitmap, TAntiAlias antiAlias, int width, int height, int border)
{
    // A width or height of 0 or less means the widget's own.
    const int w = width > 0 ? width : this->width();
    const int h = height > 0 ? height : this->height();
    if (w <= 0 || h <= 0) {
        bitmap = QImage();
        return;
    }
    if (bitmap.size() != QSize(w, h) || bitmap.format() != QImage::Format_RGB32)
        bitmap = QImage(w, h, QImage::Format_RGB32);
    const TRect r{0, 0, w, h};
    // A negative border stands for the widget's own border width, while 0 is a real value.
    const int b = border < 0 ? m_borderWidth : border;
    if (antiAlias != aaNone) {
        // Kept between paints: a fresh image of this size costs more in page faults than drawing on it.
        QImage &large = m_supersampled;
        if (large.size() != QSize(2 * w, 2 * h))
            large = QImage(2 * w, 2 * h, QImage::Format_RGB32);
        int threads = 1;
        const int perBand = shapeBandRows(2 * h, threads);
        {
            // The scale is 2 only within this block. The text pass below has to find it back at 1.
            ScaleGuard scale(m_scale, 2);
            // A stored layout holds coordinates for normal size, so the doubled image needs its
            // own.
            m_redrawLevel = 3;
            const TRect full{0, 0, 2 * w, 2 * h};
            if (perBand > 0) {
                {
                    // The layout and positions are made once, here; the bands only read them.
                    QPainter canvas(&large);
                    Recalculate(canvas, full, b);
                }
                drawShapesInBands(large, full, b, antiAlias, bitmap, perBand, threads);
            } else {
                QPainter canvas(&large);
                Recalculate(canvas, full, b);
                DrawFrame(canvas, full, false, b);
            }
        }
        // The bands have already written the reduced rows into the bitmap.
        if (perBand == 0) {
            if (antiAlias == aaLo)
                HalveBitmap(large, bitmap);
            else
                ResampleBitmap(large, bitmap);
        }
    }
    // The coordinates are still those of the doubled image, so everything is laid out again at
    // final size before the text is drawn.
    m_redrawLevel = 3;
    {
        QPainter canvas(&bitmap);
        Recalculate(canvas, r, b);
        if (antiAlias == aaNone)
            DrawFrame(canvas, r, false, b);
        DrawFrame(canvas, r, true, b);
    }
    // Drawing at another size or border leaves a layout that does not match the widget, and mouse
    // positions would then hit the wrong items. The widget's own layout is restored on the
    // measuring image.
    if (QSize(w, h) != size() || b != m_borderWidth) {
        // The layout the screen and the hit tests use.
        m_redrawLevel = 3;
        QPainter canvas(&measureImage());
        Recalculate(canvas, TRect{0, 0, this->width(), this->height()}, m_borderWidth);
    }
}

void TSCMain::paintFrame(QPainter &widgetPainter)
{
    // A resize shows up here as a difference from the last painted size and forces a new layout.
    if (size() != m_lastClientSize) {
        m_lastClientSize = size();
        m_redrawLevel = 3;
    }
    // At level 0 the stored bitmap is simply copied, for instance when the focus mark changes.
    if (m_redrawLevel != 0) {
        if (m_antiAlias == aaNone) {
            if (m_bitmap.size() != size() || m_bitmap.format() != QImage::Format_RGB32)
                m_bitmap = QImage(size(), QImage::Format_RGB32);
            QPainter canvas(&m_bitmap);
            const TRect r{0, 0, width(), height()};
            // For level 1 the layout and positions are still valid, and only the drawing is
            // repeated.
            if (m_redrawLevel != 1)
                Recalculate(canvas, r, m_borderWidth);
            DrawFrame(canvas, r, false, m_borderWidth);
            DrawFrame(canvas, r, true, m_borderWidth);
            m_redrawLevel = 0;
        } else {
            DrawToBitmap(m_bitmap, m_antiAlias, 0, 0, -1);
        }
    }
    widgetPainter.drawImage(0, 0, m_bitmap);
    // The mark is drawn on the widget and not into the bitmap, so a plain repaint is enough to
    // remove it.
    if (m_focusShown) {
        widgetPainter.setFont(font());
        DrawFocus(widgetPainter, m_focusInfo, true);
    }
}

void TSCMain::paintEvent(QPaintEvent *)
{
    if (width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    // A paint event must not throw into the event loop; what failed is drawn again on the next paint.
    try {
        paintFrame(painter);
    } catch (...) {
        m_redrawLevel = 3;
    }
    // Called after a failed paint too, as the exception ends in the handler above.
    if (OnAfterDraw)
        OnAfterDraw(this);
}

void TSCMain::setFocusMark(const THintInfo &info, bool show)
{
    if (show) {
        m_focusInfo = info;
        m_focusShown = true;
    } else {
        m_focusShown = false;
    }
    update();
}

TSCHintWindow *TSCMain::HintWindow() const
{
    // A window that exists but is hidden counts as none.
    return (m_hintWindow && m_hintWindow->isVisible()) ? m_hintWindow : nullptr;
}

void TSCMain::HideHintWindow()
{
    if (m_hintWindow)
        m_hintWindow->hide();
}

void TSCMain::ShowHintWindow(const QString &markup, QPoint globalPos)
{
    if (!m_hintWindow)
        m_hintWindow = new TSCHintWindow(this);
    m_hintWindow->ActivateHint(globalPos, markup);
}

void TSCMain::UpdateHint(QPoint p)
{
    // HitTest overwrites the stored item, so the old one is copied first for the comparison.
    const THintInfo old = m_hintInfo;
    const bool hit = HitTest(p.x(), p.y(), m_hintInfo);
    // Moving within one item leaves its hint and mark in place.
    if (m_hintInfo.sameItem(old))
        return;
    HideHintWindow();
    setFocusMark(old, false);
    if (!hit)
        return;
    setFocusMark(m_hintInfo, true);
    QString text;
    if (m_hintInfo.ALegend >= 1)
        GetLegendText(m_hintInfo.ALegend, text);
    else
        GetHintText(m_hintInfo, text);
    if (OnGetHint)
        OnGetHint(this, m_hintInfo.ASeries, m_hintInfo.APoint, m_hintInfo.ALegend, text);
    // An empty text opens no window, but the item keeps its focus mark.
    if (!text.isEmpty())
        ShowHintWindow(text, mapToGlobal(p));
}

void TSCMain::mouseMoveEvent(QMouseEvent *event)
{
    QWidget::mouseMoveEvent(event);
    if (!m_showHint)
        return;
    if (m_skipNextMouseMove) {
        m_skipNextMouseMove = false;
        return;
    }
    // While the button is held the stored item must stay the pressed one, because the release
    // compares against it.
    if (!m_mouseDown)
        UpdateHint(event->position().toPoint());
}

void TSCMain::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    m_mouseDown = true;
    // With hints on, the stored item already comes from the last mouse move; without them it has
    // to be looked up here.
    if (m_showHint) {
        HideHintWindow();
    } else {
        const QPoint p = event->position().toPoint();
        HitTest(p.x(), p.y(), m_hintInfo);
    }
}

void TSCMain::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    // A release whose press did not begin on this widget is no click.
    if (!m_mouseDown)
        return;
    m_mouseDown = false;
    const QPoint p = event->position().toPoint();
    THintInfo released;
    // A click needs the press and the release on the same item; dragging to another one does
    // nothing.
    if (HitTest(p.x(), p.y(), released) && released.sameItem(m_hintInfo)) {
        // Copied because the handler may change the chart, and Changed can reset the stored item
        // before the mark is removed.
        const THintInfo clicked = m_hintInfo;
        if (OnClickOnChart)
            OnClickOnChart(this, event->modifiers(), clicked.ASeries, clicked.APoint, clicked.ALegend);
        setFocusMark(clicked, false);
        m_hintInfo = THintInfo();
    }
}

void TSCMain::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    CancelHint();
}

void TSCMain::CancelHint()
{
    if (m_showHint) {
        HideHintWindow();
        setFocusMark(m_hintInfo, false);
    }
    // Forgetting the item lets a hint appear again when the mouse returns to the same place.
    m_hintInfo = THintInfo();
}

void TSCMain::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Text heights drive the layout, so a new font needs the full level, whether it was set here
    // or inherited.
    if (event->type() == QEvent::FontChange)
        Changed(3);
}
