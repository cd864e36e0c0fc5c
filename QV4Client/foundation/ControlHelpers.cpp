#include "foundation/ControlHelpers.h"

#include "foundation/Translate.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStyle>
#include <QThread>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>

#include <atomic>
#include <mutex>

namespace {

constexpr int LongItemLength = 25;

std::mutex g_mutex;
StatusPanels *g_panels = nullptr;

// Later calls win even when a worker's queued text arrives after a newer one from the GUI thread.
std::atomic<quint64> g_statusSequence{0};
QHash<int, quint64> g_appliedSequence; // GUI thread only

int g_lastHintItem = -1;

void applyStatus(int panel, const QString &text, quint64 sequence)
{
    quint64 &applied = g_appliedSequence[panel];
    if (sequence < applied)
        return;
    applied = sequence;
    QString shown = text;
    if (panel == 2)
        shown = u' ' + TranslatePhrase("General", "frmstring4", QStringLiteral("Status")) +
                QStringLiteral(": ") + text;
    if (StatusPanels *panels = statusPanels())
        panels->setPanelText(panel, u' ' + shown);
}

} // namespace

void setStatusPanels(StatusPanels *panels)
{
    std::lock_guard lock(g_mutex);
    g_panels = panels;
}

StatusPanels *statusPanels()
{
    std::lock_guard lock(g_mutex);
    return g_panels;
}

void SetStatus(int panel, const QString &text)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    const quint64 sequence = ++g_statusSequence;
    if (QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [panel, text, sequence] { applyStatus(panel, text, sequence); }, Qt::QueuedConnection);
        return;
    }
    applyStatus(panel, text, sequence);
    // Paint the new text now: the caller usually goes on with a blocking call. User input waits, as it
    // does during every blocking call.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ShowListItemHint(QAbstractItemView *listBox, int x, int y)
{
    if (!listBox)
        return;
    const QAbstractItemModel *model = listBox->model();
    const int count = model ? model->rowCount(listBox->rootIndex()) : 0;
    QModelIndex index = listBox->indexAt(QPoint(x, y));
    if (!index.isValid())
        index = listBox->indexAt(QPoint(1, y)); // beside a short item's text: that item
    const int item = index.isValid() ? index.row() : count;
    if (item != g_lastHintItem) {
        QToolTip::hideText();
        g_lastHintItem = item;
    }
    if (index.isValid() && item < count) {
        const QString text = index.data(Qt::DisplayRole).toString();
        if (text.size() > LongItemLength) {
            listBox->setToolTip(text);
            return;
        }
    }
    listBox->setToolTip(QString());
}

namespace {

class UnfocusedWheelFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || widget->hasFocus())
            return false;
        // Ignored and filtered: the application hands the wheel on to the parent widgets.
        event->ignore();
        return true;
    }
};

} // namespace

void ignoreUnfocusedWheel(QWidget *widget)
{
    if (!widget)
        return;
    static UnfocusedWheelFilter *filter = new UnfocusedWheelFilter(QCoreApplication::instance());
    if (widget->focusPolicy() == Qt::WheelFocus)
        widget->setFocusPolicy(Qt::StrongFocus);
    widget->removeEventFilter(filter);
    widget->installEventFilter(filter);
}

void SetComboDropWidth(QComboBox *comboBox)
{
    if (!comboBox)
        return;
    const QFontMetrics fm(comboBox->font());
    int width = 0;
    for (int i = 0; i < comboBox->count(); ++i)
        width = std::max(width, fm.horizontalAdvance(comboBox->itemText(i)) + 20);
    if (width <= comboBox->width())
        return;
    if (comboBox->count() > comboBox->maxVisibleItems())
        width += comboBox->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, comboBox->view());
    comboBox->view()->setMinimumWidth(width);
}
