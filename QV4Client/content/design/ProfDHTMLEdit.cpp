/*
 * Runs an HTML editor control on a web engine view and makes the engine's asynchronous loads and
 * script calls look synchronous to callers. A load sets a busy state, publishes the text and ends
 * through loadingChanged, the page script's ready call and finishCompletion, which picks the event
 * to raise by that state. Reads and most commands go through callPage, which waits in a nested
 * event loop, so the control may be deleted during a call. m_stale marks a view whose load failed
 * or timed out, and whole-document reads are refused until a later load succeeds.
 */
#include "content/design/ProfDHTMLEdit.h"

#include "content/html/DesignSerializer.h"

#include "content/design/HtmlEditScheme.h"
#include "content/design/HtmlEditorBridge.h"
#include "content/design/MessagePreviewPage.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "shell/AppEnd.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPalette>
#include <QPrintDialog>
#include <QPrinter>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cmath>

namespace {

constexpr char EmptyDocument[] = "<html><head></head><body></body></html>";

// Indexed by the numeric value of THTMLAlign, so the order here must match the order of that
// enumeration. Each text starts with the blank that separates it from the attribute before it.
const char *const AlignAttributeTexts[] = {"", " Align=\"left\"", " Align=\"right\"", " Align=\"center\""};
const char *const VAlignAttributeTexts[] = {"", " VAlign=\"top\"", " VAlign=\"middle\"", " VAlign=\"bottom\"",
                                            " VAlign=\"baseline\""};

// Both special values mean that no colour was chosen; the table builder then leaves the attribute
// out and the colour commands send an empty text.
bool colorGiven(TColor color)
{
    return color != clNone && color != clDefault;
}

QString pageScriptSource()
{
    QString source;
    // Both files become one source, with the channel library first so that its definitions exist
    // when the editor script starts. The line break keeps a closing line comment of one file from
    // swallowing the start of the next. A file that cannot be opened is skipped.
    for (const char *name : {":/qtwebchannel/qwebchannel.js", ":/htmledit/htmledit.js"}) {
        QFile file(QString::fromLatin1(name));
        if (file.open(QIODevice::ReadOnly))
            source += QString::fromUtf8(file.readAll()) + u'\n';
    }
    return source;
}

// A document that opens in design mode is editable from its creation on. Switched on once the page is
// laid out, the engine styles and lays out the whole page again (0.15 s for 1 MB).
void setDesignFromCreation(QWebEnginePage *page, bool design)
{
    const QString name = QStringLiteral("qvedit-mode");
    QWebEngineScriptCollection &scripts = page->scripts();
    // A collection accepts several scripts of one name, so without this removal every load would
    // add another copy, and a load in browse mode would still run the old one.
    for (const QWebEngineScript &old : scripts.find(name))
        scripts.remove(old);
    if (!design)
        return;
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(QStringLiteral("document.designMode = 'on';"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The document is shared between script worlds, so design mode set from this world applies to
    // the page, whose own scripts are switched off.
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    scripts.insert(script);
}

} // namespace

// The page script's resource sits in a static library: it is pulled in by name.
static void initHtmlEditResources()
{
    // The macro declares a function at global scope and so cannot be used inside a namespace; this
    // is why the wrapper stands outside the unnamed one.
    Q_INIT_RESOURCE(htmledit);
}

// The page refuses every navigation but the control's own loads, so content cannot take the view away;
// in browse mode a clicked web address opens in the system's browser.
class HtmlEditPage : public QWebEnginePage
{
public:
    // The control is the page's parent, so the owner pointer stays valid as long as navigation
    // requests can arrive from a living control.
    HtmlEditPage(QWebEngineProfile *profile, TProfDHTMLEdit2 *owner)
        : QWebEnginePage(profile, owner), m_owner(owner)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        return m_owner->acceptNavigation(url, type, isMainFrame);
    }

    // A null page refuses the new window, so a link that targets one opens nothing inside the
    // program.
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
    TProfDHTMLEdit2 *m_owner;
};

QString tableColorText(TColor color)
{
    // The high bit marks a system colour, whose index is in the low byte; without it the value
    // holds the colour itself. Indexes not listed below get the palette's window colour.
    if (color & 0x80000000u) {
        // System colours by their index, as this machine's palette shows them now.
        const QPalette palette = QApplication::palette();
        QColor resolved;
        switch (color & 0xFF) {
        case 5:
            resolved = palette.color(QPalette::Base);
            break;
        case 6:
            resolved = palette.color(QPalette::WindowText);
            break;
        case 8:
            resolved = palette.color(QPalette::Text);
            break;
        case 13:
            resolved = palette.color(QPalette::Highlight);
            break;
        case 14:
            resolved = palette.color(QPalette::HighlightedText);
            break;
        case 15:
            resolved = palette.color(QPalette::Button);
            break;
        case 16:
            resolved = palette.color(QPalette::Dark);
            break;
        case 18:
            resolved = palette.color(QPalette::ButtonText);
            break;
        case 20:
            resolved = palette.color(QPalette::Light);
            break;
        case 24:
            resolved = palette.color(QPalette::ToolTipBase);
            break;
        case 23:
            resolved = palette.color(QPalette::ToolTipText);
            break;
        default:
            resolved = palette.color(QPalette::Window);
            break;
        }
        // Each part is padded to two hexadecimal digits: a red of 5 becomes 05, so the text keeps
        // its six digits.
        return QStringLiteral("#%1%2%3")
            .arg(resolved.red(), 2, 16, QLatin1Char('0'))
            .arg(resolved.green(), 2, 16, QLatin1Char('0'))
            .arg(resolved.blue(), 2, 16, QLatin1Char('0'))
            .toUpper();
    }
    // A plain colour keeps red in the lowest byte, the reverse of the HTML order. For 0x00FF8000
    // the bytes come out as 00, 80 and FF, which gives #0080FF.
    return QStringLiteral("#%1%2%3")
        .arg(color & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((color >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((color >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString buildTableHtml(int rows, int columns, const QString &caption, const TProfDHTMLEditTableAttrs &t,
                       const TProfDHTMLEditTableCellAttrs &c)
{
    // These four attributes are written even when zero, so a border of 0 is stated explicitly
    // rather than left to the browser's default.
    QString table = QStringLiteral("border=%1 cellSpacing=%2 cellPadding=%3 width=%4")
                        .arg(t.BorderSize)
                        .arg(t.CellSpacing)
                        .arg(t.CellPadding)
                        .arg(t.Width);
    // The sign must follow the width directly, which is why this comes before the other
    // attributes: 100 becomes width=100%.
    if (t.WidthInPercent)
        table += u'%';
    if (colorGiven(t.BgColor))
        table += QStringLiteral(" bgcolor=\"%1\"").arg(tableColorText(t.BgColor));
    if (colorGiven(t.BorderColor))
        table += QStringLiteral(" bordercolor=\"%1\"").arg(tableColorText(t.BorderColor));
    if (t.Align != THTMLAlign::haDefault)
        table += QLatin1String(AlignAttributeTexts[int(t.Align)]);
    if (!t.Background.isEmpty())
        table += QStringLiteral(" BACKGROUND=\"%1\"").arg(t.Background);

    // The cell attributes are collected once and repeated in each cell. Unlike the table's width,
    // a cell width or height of 0 means not given and is left out.
    QString cell;
    if (colorGiven(c.BgColor))
        cell += QStringLiteral(" bgcolor=\"%1\"").arg(tableColorText(c.BgColor));
    if (colorGiven(c.BorderColor))
        cell += QStringLiteral(" bordercolor=\"%1\"").arg(tableColorText(c.BorderColor));
    if (c.NoWrap)
        cell += QLatin1String(" nowrap");
    if (c.Align != THTMLAlign::haDefault)
        cell += QLatin1String(AlignAttributeTexts[int(c.Align)]);
    if (c.VAlign != THTMLVAlign::haVDefault)
        cell += QLatin1String(VAlignAttributeTexts[int(c.VAlign)]);
    if (!c.Background.isEmpty())
        cell += QStringLiteral(" BACKGROUND=\"%1\"").arg(c.Background);
    if (c.Width != 0)
        cell +=
            QStringLiteral(" width=%1").arg(c.Width) + (c.WidthInPercent ? QStringLiteral("%") : QString());
    if (c.Height != 0)
        cell += QStringLiteral(" height=%1").arg(c.Height) +
                (c.HeightInPercent ? QStringLiteral("%") : QString());
    if (!c.ObjectClass.isEmpty())
        cell += QStringLiteral(" CLASS=\"%1\"").arg(c.ObjectClass);

    QString html = QStringLiteral("<TABLE ") + table + u'>';
    if (!caption.isEmpty())
        html += QStringLiteral("<CAPTION>") + caption + QStringLiteral("</CAPTION>");
    html += QStringLiteral("<TBODY>");
    const QString cellText = QStringLiteral("<TD") + cell + QStringLiteral("></TD>");
    // Two rows and three columns give two TR elements with three equal empty TD elements each. A
    // count of zero or less adds nothing, which leaves an empty body or empty rows.
    for (int r = 0; r < rows; ++r) {
        html += QStringLiteral("<TR>");
        for (int k = 0; k < columns; ++k)
            html += cellText;
        html += QStringLiteral("</TR>");
    }
    return html + QStringLiteral("</TBODY></TABLE>");
}

QString htmlReadStatusText(HtmlReadStatus status)
{
    // There is no default branch, so a compiler can warn when a new status lacks its text; a value
    // outside the enumeration falls through to the empty text at the end.
    switch (status) {
    case HtmlReadStatus::Ok:
        return {};
    case HtmlReadStatus::Busy:
        return TranslateText(QStringLiteral("The design view is still loading."));
    case HtmlReadStatus::Stale:
        return TranslateText(
            QStringLiteral("The design view timed out and does not hold the current content."));
    case HtmlReadStatus::Failed:
        return TranslateText(QStringLiteral("The design view could not be read."));
    }
    return {};
}

// ---- TCustomProfDHTMLEdit ----

TCustomProfDHTMLEdit::TCustomProfDHTMLEdit(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

TCustomProfDHTMLEdit::~TCustomProfDHTMLEdit() = default;

void TCustomProfDHTMLEdit::setTimeout(double seconds)
{
    // Zero, negative values and NaN leave the previous time-out in force, so a wait never gets a
    // limit that has already passed.
    if (seconds > 0 && !std::isnan(seconds))
        m_timeout = seconds;
}

void TCustomProfDHTMLEdit::setUseBrOnCarriageReturn(bool on)
{
    // Only stored here. The page learns of it with the next qvEdit.ready or qvEdit.setModes call,
    // both of which pass this value along.
    m_useBrOnCarriageReturn = on;
}

// Handlers are called from Qt's event delivery, through which no exception may pass, so whatever a
// handler throws ends here. An unset handler is skipped, and callers need not test for one.
void TCustomProfDHTMLEdit::raise(const TNotifyEvent &event)
{
    if (!event)
        return;
    try {
        event(this);
    } catch (...) {
    }
}

void TCustomProfDHTMLEdit::updatePainting(bool on)
{
    setUpdatesEnabled(on);
}

int TCustomProfDHTMLEdit::BeginUpdate()
{
    // Calls nest and only the outermost pair touches painting. Two calls return 1 and 2; the first
    // EndUpdate then returns 1 with painting still off, and the second returns 0 and switches it
    // on.
    if (m_updateCount == 0)
        updatePainting(false);
    return ++m_updateCount;
}

int TCustomProfDHTMLEdit::EndUpdate()
{
    // At a count of zero the call changes nothing, so a surplus EndUpdate cannot drive the count
    // negative.
    if (m_updateCount > 0 && --m_updateCount == 0) {
        updatePainting(true);
        if (isVisible())
            update();
    }
    return m_updateCount;
}

// Starts an operation under the given busy state and waits until that state is back at 0, which
// finishCompletion does for a load. True means the operation was started and ended in time, not
// that the load succeeded; callers check m_stale for that.
bool TCustomProfDHTMLEdit::WaitWhileBusy(quint8 state, const Operation &operation)
{
    // The time-out is kept in seconds and may have a fraction: 2.5 becomes 2500 milliseconds.
    const qint64 limit = qRound64(m_timeout * 1000);
    try {
        // Set before the operation runs, because the end of a load is matched against the state,
        // and a state of 0 would make it be ignored.
        m_busyState = state;
        const bool result = operation();
        // The clock starts after the operation returned, so the time spent starting it does not
        // count against the limit.
        QElapsedTimer clock;
        clock.start();
        // The nested loop can run code that deletes this control. Afterwards no member may be
        // touched before this pointer has been tested.
        QPointer<TCustomProfDHTMLEdit> alive(this);
        bool timedOut = false;
        if (m_busyState != 0) {
            // User input waits: the document it would act on is being replaced.
            QEventLoop loop;
            QTimer check;
            // The state is polled, so the wait ends up to about 5 milliseconds after the
            // operation. Completion is tested before the limit, so an operation found finished is
            // not reported as timed out.
            check.setInterval(5);
            QObject::connect(&check, &QTimer::timeout, &loop, [&] {
                if (!alive || m_busyState == 0)
                    loop.quit();
                else if (clock.elapsed() > limit) {
                    timedOut = true;
                    loop.quit();
                }
            });
            check.start();
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        // A deleted control skips the time-out handling and makes the call return false below.
        if (alive && timedOut) {
            HandleTimeout();
            return false;
        }
        return alive && result;
    } catch (const std::exception &error) {
        m_busyState = 0;
        EndUpdate();
        ShowMessage(QString::fromLocal8Bit(error.what()));
        return false;
    }
}

bool TCustomProfDHTMLEdit::InsertTable(int rows, int columns, const QString &caption)
{
    if (!CanInsertTable())
        return false;
    // The table is built from the stored table and cell attributes, so these must be set before
    // the call.
    return InsertHTML(buildTableHtml(rows, columns, caption, m_tableAttrs, m_tableCellAttrs));
}

// ---- TProfDHTMLEdit2 ----

TProfDHTMLEdit2::TProfDHTMLEdit2(QWidget *parent)
    : TCustomProfDHTMLEdit(parent), m_serialize(&serializeDesignHtml), m_alive(std::make_shared<bool>(true))
{
    // Must come before pageScriptSource reads the resource further down, or the editor script
    // would not be found.
    initHtmlEditResources();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new QWebEngineView(this);
    layout->addWidget(m_view);
    setFocusProxy(m_view);

    // The page takes its profile from the scheme, since only that profile has the handler that can
    // serve published addresses. Its parent is the control, not the view.
    m_page = new HtmlEditPage(htmlEditProfile(), this);
    auto *settings = m_page->settings();
    // The page's own scripts never run, whatever its markup: the engine runs no script in the page's
    // world. Our script and the channel live in their own world, which this does not reach.
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);

    QWebEngineScript script;
    script.setName(QStringLiteral("qvedit"));
    script.setSourceCode(pageScriptSource());
    // Runs once the document's elements exist and again for each document loaded, so no state of
    // the script survives a load.
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    // Scripts, channel and page must be in place before the first load at the end of the
    // constructor, since an inserted script takes effect only for documents loaded afterwards.
    m_page->scripts().insert(script);

    m_bridge = new HtmlEditorBridge(this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QStringLiteral("bridge"), m_bridge);
    // The channel is given to the same world as the editor script; from another world the script
    // would not find its transport.
    m_page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
    m_view->setPage(m_page);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);

    // With the custom policy the view shows no menu of its own. The handler gets the position in
    // view coordinates, and its exceptions are kept out of Qt's signal delivery.
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
        bool handled = false;
        if (OnContextPopup) {
            try {
                OnContextPopup(this, pos, handled);
            } catch (...) {
            }
        }
    });
    // Only the end of our own load completes an operation; a refused navigation of the content ends too.
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        // Each load has a new address, so the late end of an earlier load carries an old one and
        // is dropped here.
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus || info.url() != m_documentUrl)
            return;
        HandleDocumentComplete(info.status() == QWebEngineLoadingInfo::LoadSucceededStatus &&
                               !info.isErrorPage());
    });
    // Notices are handled after the channel's delivery returns: a handler that calls back into the page
    // waits for an answer that the channel would otherwise hold up behind the notice itself.
    connect(
        m_bridge, &HtmlEditorBridge::documentChanged, this,
        [this](int sequence) {
            // While a load is running, a notice belongs to the outgoing document or to the load
            // itself, and must not mark the new content as edited.
            if (IsBusy())
                return;
            // Set before the filter below, so changes made by a handler still count as changes of
            // the document even though they raise no event.
            m_dirty = true;
            // The changes a handler made itself arrive after it returned; they do not raise it again.
            if (m_inChange || sequence <= m_handledChanges || !OnChange)
                return;
            // Asking the page for its count runs events, so another notice can arrive in the
            // middle of this one; the flag keeps it from raising OnChange again.
            m_inChange = true;
            raise(OnChange);
            // Suppose notice 5 raises OnChange and the handler makes changes 6 and 7. The page
            // then answers 7, and the queued notices 6 and 7 are dropped above. Without an answer
            // the mark stays where it was.
            if (const auto seen = callPage(QStringLiteral("qvEdit.changeSeq()")))
                m_handledChanges = qMax(m_handledChanges, seen->toInt());
            m_inChange = false;
        },
        Qt::QueuedConnection);
    connect(
        m_bridge, &HtmlEditorBridge::displayChangeRequested, this,
        [this] {
            // The paragraph fix-ups ran in the page already; only the notice is left.
            if (IsReady())
                raise(OnDisplayChanged);
        },
        Qt::QueuedConnection);
    connect(
        m_bridge, &HtmlEditorBridge::beforePasteRequested, this, [this] { raise(OnBeforePaste); },
        Qt::QueuedConnection);
    connect(
        m_bridge, &HtmlEditorBridge::pasteRequested, this, [this] { raise(OnPaste); }, Qt::QueuedConnection);

    // The engine receives keys and mouse in a child widget of the view, so filtering the view
    // alone would miss them. Children that come later are picked up in eventFilter.
    m_view->installEventFilter(this);
    for (QObject *child : m_view->children())
        watchInput(child);

    // The first document: an empty page, in design mode unless browse mode was asked for first.
    setBusyState(1);
    // The constructor does not wait. State 1 stays set until the page is ready, and OnCreate then
    // tells the owner that the control can be used.
    LoadSourceIntoDocument(QString::fromLatin1(EmptyDocument));
}

TProfDHTMLEdit2::~TProfDHTMLEdit2()
{
    *m_alive = false;
    // The store outlives the control, so its last document has to be removed here or it would stay
    // in memory.
    HtmlEditScheme::withdraw(m_documentUrl);
    // The page is a child of the control and the view only borrows it; detached first, it is not
    // used by the view while the children are being destroyed.
    m_view->setPage(nullptr);
}

void TProfDHTMLEdit2::setSerialize(Serializer serialize)
{
    // An empty function is replaced by one that returns its input, so the read methods can call
    // m_serialize without testing it.
    m_serialize = serialize ? std::move(serialize) : Serializer([](const QString &html) { return html; });
}

// Turns text into a quoted script literal, so quotes, backslashes and line breaks cannot end it
// early. JSON documents need an array or object at the top, hence the array: a"b is written as
// ["a\"b"], and cutting the first and last byte leaves "a\"b".
QString TProfDHTMLEdit2::jsLiteral(const QString &text)
{
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// Evaluates an expression in the page and waits for its value. No value at all means no page, no
// answer in time, an exception in the script or a deleted control; a null or undefined result
// instead comes back as a present but null or invalid QVariant. The argument must be an
// expression, since it is placed inside parentheses.
std::optional<QVariant> TProfDHTMLEdit2::callPage(const QString &expression)
{
    if (!m_page)
        return std::nullopt;
    // Shared with the callback, because an answer can arrive after the wait has given up and this
    // function has returned.
    struct Call
    {
        bool done = false;
        QVariant value;
        QEventLoop *loop = nullptr;
    };
    auto call = std::make_shared<Call>();
    // The wrapper catches script exceptions and reports them through ok, which tells a failed call
    // apart from one whose value is null.
    const QString script = QStringLiteral("(function () { try { return { ok: true, v: (") + expression +
                           QStringLiteral(") }; } catch (e) { return { ok: false, e: String(e) }; } })()");
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [call](const QVariant &value) {
        call->value = value;
        call->done = true;
        if (call->loop)
            call->loop->quit();
    });
    // The wait is skipped if the answer is already there; quitting a loop that has not started
    // would have no effect, and the wait would run to its limit.
    if (!call->done) {
        QEventLoop loop;
        call->loop = &loop;
        // The wait lasts at least one second: a time-out of 0.2 gives 1000 milliseconds, one of 10
        // gives 10000. The timer is tied to the loop and dies with it.
        QTimer::singleShot(qMax<qint64>(1000, qRound64(Timeout() * 1000)), &loop, &QEventLoop::quit);
        QPointer<TProfDHTMLEdit2> alive(this);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        // Cleared before the loop goes out of scope, so a late answer does not quit a loop that no
        // longer exists. It touches only the shared record and may therefore precede the test of
        // the control.
        call->loop = nullptr;
        if (!alive)
            return std::nullopt;
    }
    if (!call->done)
        return std::nullopt;
    const QVariantMap answer = call->value.toMap();
    if (!answer.value(QStringLiteral("ok")).toBool())
        return std::nullopt;
    return answer.value(QStringLiteral("v"));
}

// Evaluates a script expression as a yes or no. False also stands for a document that is not ready
// and for a failed call, so callers cannot tell a refusal from an error.
bool TProfDHTMLEdit2::pageBool(const QString &expression)
{
    if (!TryGetDocument())
        return false;
    const auto value = callPage(expression);
    return value && value->toBool();
}

bool TProfDHTMLEdit2::tableCall(const char *name)
{
    // The name goes into the script unquoted, so it must be that of a function of qvEdit.table
    // taking no arguments.
    return pageBool(QStringLiteral("qvEdit.table.%1()").arg(QLatin1String(name)));
}

// Serves both outcomes in spite of its name: it stores the status if the caller wants one, and
// returns true for Ok alone. Read methods can therefore end in a single statement.
bool TProfDHTMLEdit2::readStatusFail(HtmlReadStatus *status, HtmlReadStatus value)
{
    if (status)
        *status = value;
    return value == HtmlReadStatus::Ok;
}

bool TProfDHTMLEdit2::acceptNavigation(const QUrl &url, int type, bool mainFrame)
{
    if (mainFrame && m_expectedUrl.isValid() && url == m_expectedUrl) {
        // The permission covers one navigation. A later request for the same address, such as a
        // reload from the content, is refused.
        m_expectedUrl.clear();
        return true;
    }
    // In design mode a click on a link only places the cursor or selects, so nothing is opened. In
    // browse mode the address goes outside, and the view itself still stays where it is.
    if (mainFrame && type == QWebEnginePage::NavigationTypeLinkClicked && BrowseMode() &&
        MessagePreviewPage::isWebAddress(url))
        openExternalAddress(url.toString(QUrl::FullyEncoded));
    return false;
}

bool TProfDHTMLEdit2::LoadSourceIntoDocument(const QString &text)
{
    // Publishing also withdraws the previous document, so the store holds one document per control
    // at a time.
    m_documentUrl = HtmlEditScheme::publish(text, m_documentUrl);
    // Must be set before load, because the engine asks acceptNavigation first and would otherwise
    // be refused its own document.
    m_expectedUrl = m_documentUrl;
    setDesignFromCreation(m_page, !m_storedBrowseMode);
    m_page->load(m_documentUrl);
    // True means that the load was started. Its result arrives later in HandleDocumentComplete.
    return true;
}

void TProfDHTMLEdit2::HandleDocumentComplete(bool ok)
{
    const quint8 state = BusyState();
    // A time-out has already reset the state to 0, so the end of a load that comes after it
    // completes nothing.
    if (state == 0)
        return;
    // A failed first load keeps state 1, so the control still finishes its start-up and raises
    // OnCreate. Other failed loads end as state 11, whatever they began as.
    if (!ok && state != 1) {
        // The view does not hold what was asked for: no read may take it for the content.
        setBusyState(11);
        m_stale = true;
    }
    // The page script puts the document into its mode before the operation counts as complete.
    const bool design = !m_storedBrowseMode;
    const QString script = QStringLiteral("qvEdit.ready(%1, %2, %3)")
                               .arg(design ? "true" : "false", m_useDivOnCarriageReturn ? "true" : "false",
                                    m_useBrOnCarriageReturn ? "true" : "false");
    // The answer may come after the control is gone. The weak pointer expires with m_alive, so the
    // callback then leaves the control alone.
    std::weak_ptr<bool> alive = m_alive;
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [this, alive](const QVariant &) {
        // The state is read again here instead of being captured: a time-out between the request
        // and this answer has set it to 0, and finishCompletion then raises nothing.
        if (alive.lock())
            finishCompletion(BusyState());
    });
}

// Ends the operation that the state stands for. Each branch sets the state to 0 before raising its
// event, so a handler can already use the document, and a waiting WaitWhileBusy sees the end only
// after the handler has returned.
void TProfDHTMLEdit2::finishCompletion(quint8 state)
{
    // Notices up to this mark are ignored, so with the old mark left in place the low numbers of a
    // newly loaded document would be dropped.
    m_handledChanges = 0;
    auto focusDocument = [this] {
        // The focus moves into the new document only if the control already has it; a load in the
        // background takes it from no other widget.
        if (hasFocus())
            m_view->setFocus();
    };
    switch (state) {
    case 0:
        return;
    case 1:
        setBusyState(0);
        m_dirty = false;
        focusDocument();
        raise(OnCreate);
        return;
    case 3:
        setBusyState(0);
        m_dirty = false;
        raise(OnTimeout);
        return;
    case 4:
    case 12:
    case 14:
    case 20:
        setBusyState(0);
        m_dirty = false;
        // A successful load makes the view readable again after an earlier failure or time-out.
        m_stale = false;
        focusDocument();
        return;
    case 7:
        setBusyState(0);
        m_dirty = false;
        m_stale = false;
        focusDocument();
        // Raised here rather than in NewDocument, which returns before the page has loaded.
        raise(OnNewDocument);
        return;
    case 9:
        setBusyState(0);
        EndUpdate();
        raise(OnLoadURL);
        return;
    case 11:
        setBusyState(0);
        // Failed loads arrive here whether or not they had painting held; without an open
        // BeginUpdate the call does nothing.
        EndUpdate();
        raise(OnLoadURLError);
        return;
    default:
        setBusyState(0);
        return;
    }
}

void TProfDHTMLEdit2::HandleTimeout()
{
    // The previous document stays and the view counts as stale, so no read takes a blank or half-loaded
    // page for the content.
    EndUpdate();
    // Withdraws the permission to navigate, so a load that has not yet asked for it cannot replace
    // the page after the time-out was reported.
    m_expectedUrl.clear();
    m_page->triggerAction(QWebEnginePage::Stop);
    // Set after Stop and before the event: the end of the stopped load is then ignored, and the
    // handler finds a control that is no longer busy.
    setBusyState(0);
    m_stale = true;
    if (OnTimeout)
        raise(OnTimeout);
    else
        ShowMessage(QStringLiteral("The operation timed out."));
}

void TProfDHTMLEdit2::updatePainting(bool on)
{
    // The view paints the content, so it is held in place of the control around it.
    m_view->setUpdatesEnabled(on);
}

// ---- properties ----

void TProfDHTMLEdit2::setUseDivOnCarriageReturn(bool on)
{
    // Stored even when the page is not ready, since the next qvEdit.ready call passes it on.
    m_useDivOnCarriageReturn = on;
    if (TryGetDocument())
        callPage(QStringLiteral("qvEdit.setModes(%1, %2)")
                     .arg(on ? "true" : "false", m_useBrOnCarriageReturn ? "true" : "false"));
}

bool TProfDHTMLEdit2::BrowseMode()
{
    // The page script keeps the document's mode equal to this one.
    return m_storedBrowseMode;
}

void TProfDHTMLEdit2::setBrowseMode(bool on)
{
    // During start-up the wish is only recorded; the qvEdit.ready call that ends the first load
    // puts it into effect. No event is raised in this case.
    if (BusyState() == 1) {
        m_storedBrowseMode = on;
        return;
    }
    // During any other load the request is dropped, and setting the mode already in force does
    // nothing.
    if (BusyState() != 0 || on == m_storedBrowseMode)
        return;
    // The engine switches in place: no reload, so nothing of the document is lost.
    const auto design = callPage(QStringLiteral("qvEdit.setDesign(%1)").arg(on ? "false" : "true"));
    // The page answers with the design state it now has, which must be the opposite of browse
    // mode. Asked for browse mode, an answer of true means that design mode is still on, so the
    // stored mode stays as it was.
    if (!design || design->toBool() == on)
        return;
    m_storedBrowseMode = on;
    raise(OnSetBrowseMode);
}

void TProfDHTMLEdit2::setShowBorders(bool on)
{
    // The property follows the page: if the call fails or returns false, the old value remains.
    if (pageBool(QStringLiteral("qvEdit.showBorders(%1)").arg(on ? "true" : "false")))
        m_showBorders = on;
}

void TProfDHTMLEdit2::setScrollBars(bool on)
{
    m_scrollBars = on;
    // A setting of the page rather than of the document, so it needs no loaded document and lasts
    // across loads.
    m_page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, on);
}

// ---- loading and reading ----

void TProfDHTMLEdit2::SetSource(const QString &text)
{
    if (!TryGetDocument())
        return;
    // The wait also returns true for a load that ended in an error, hence the test of m_stale. It
    // comes second because a deleted control makes the wait return false, and its members are then
    // not read.
    if (WaitWhileBusy(4, [this, &text] { return LoadSourceIntoDocument(text); }) && !m_stale)
        raise(OnSetSource);
}

bool TProfDHTMLEdit2::NewDocument()
{
    if (!IsDocumentCreated() || IsBusy())
        return false;
    m_dirty = false;
    setBusyState(7);
    // Returns as soon as the load has started, without waiting; OnNewDocument reports the end.
    return LoadSourceIntoDocument(QString::fromLatin1(EmptyDocument));
}

bool TProfDHTMLEdit2::LoadFromFile(const QString &fileName)
{
    QString path = fileName;
    // A bare name is looked for beside the program: page.html becomes the application folder plus
    // /page.html. A name with any folder part, even ./page.html, is used as it stands.
    if (QFileInfo(fileName).fileName() == fileName)
        path = QCoreApplication::applicationDirPath() + u'/' + fileName;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !TryGetDocument() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // The encoding comes from a byte-order mark or the page's own character set declaration. If
    // the decoder does not support the one declared, the bytes are read as UTF-8.
    QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    BeginUpdate();
    const bool ok = WaitWhileBusy(12, [this, &text] { return LoadSourceIntoDocument(text); }) && !m_stale;
    // A failed or timed-out load has already called EndUpdate on its way; with the count then at
    // 0, this call changes nothing.
    EndUpdate();
    if (!ok)
        return false;
    // Changed only after a successful load, so a failed attempt keeps the name of the former file.
    m_fileName = QFileInfo(path).absoluteFilePath();
    raise(OnLoadFromFile);
    return true;
}

// Reads the whole document as the page script captures it and runs its HTML through the
// serializer. The caller's text is written only on success, and the status tells apart a busy
// view, a stale one and a failed read.
bool TProfDHTMLEdit2::GetDocumentHTML(QString &text, HtmlReadStatus *status)
{
    if (!TryGetDocument())
        return readStatusFail(status, HtmlReadStatus::Busy);
    if (m_stale)
        return readStatusFail(status, HtmlReadStatus::Stale);
    const auto value = callPage(QStringLiteral("qvEdit.snapshot()"));
    if (!value || !value->canConvert<QVariantMap>() || value->toMap().isEmpty())
        return readStatusFail(status, HtmlReadStatus::Failed);
    const QVariantMap snapshot = value->toMap();
    QString html;
    try {
        html = m_serialize(snapshot.value(QStringLiteral("html")).toString());
    } catch (...) {
        return readStatusFail(status, HtmlReadStatus::Failed);
    }
    // The prologue is put in front unchanged; only the html part passes through the serializer.
    text = snapshot.value(QStringLiteral("prologue")).toString() + html;
    return readStatusFail(status, HtmlReadStatus::Ok);
}

bool TProfDHTMLEdit2::GetSource(QString &text, HtmlReadStatus *status)
{
    return GetDocumentHTML(text, status);
}

bool TProfDHTMLEdit2::GetSelectionHTML(QString &text, HtmlReadStatus *status)
{
    if (!TryGetDocument())
        return readStatusFail(status, HtmlReadStatus::Busy);
    const auto value = callPage(QStringLiteral("qvEdit.selectionHtml()"));
    if (!value)
        return readStatusFail(status, HtmlReadStatus::Failed);
    const QVariantMap answer = value->toMap();
    const QString type = answer.value(QStringLiteral("type")).toString();
    try {
        // No selection is a successful read of empty text. A text selection is escaped, so a < b
        // comes back as a &lt; b, while HTML goes through the serializer. An unknown type,
        // including a missing answer, counts as failed.
        if (type == QLatin1String("None"))
            text.clear();
        else if (type == QLatin1String("Text"))
            text = answer.value(QStringLiteral("text")).toString().toHtmlEscaped();
        else if (type == QLatin1String("Html"))
            text = m_serialize(answer.value(QStringLiteral("html")).toString());
        else
            return readStatusFail(status, HtmlReadStatus::Failed);
    } catch (...) {
        return readStatusFail(status, HtmlReadStatus::Failed);
    }
    return readStatusFail(status, HtmlReadStatus::Ok);
}

bool TProfDHTMLEdit2::GetSelectedElementHTML(QString &text, HtmlReadStatus *status)
{
    if (!TryGetDocument())
        return readStatusFail(status, HtmlReadStatus::Busy);
    const auto value = callPage(QStringLiteral("qvEdit.selectedElementHtml()"));
    // The script call can succeed and still return null; this is reported as Failed and the
    // caller's text stays untouched.
    if (!value || value->isNull() || !value->isValid())
        return readStatusFail(status, HtmlReadStatus::Failed);
    try {
        text = m_serialize(value->toString());
    } catch (...) {
        return readStatusFail(status, HtmlReadStatus::Failed);
    }
    return readStatusFail(status, HtmlReadStatus::Ok);
}

void TProfDHTMLEdit2::SetSelectedElementHTML(const QString &html)
{
    // The text goes in as a literal, so its quotes and line breaks reach the page intact. The
    // result is dropped, and a refusal goes unnoticed by the caller.
    pageBool(QStringLiteral("qvEdit.setSelectedElementHtml(%1)").arg(jsLiteral(html)));
}

bool TProfDHTMLEdit2::CanEdit()
{
    return !BrowseMode() && IsReady();
}

bool TProfDHTMLEdit2::InsertHTML(const QString &html)
{
    // Browse mode is refused here as well as in the page, so no script is run for it. InsertTable
    // relies on this method for its insertion.
    if (BrowseMode() || !TryGetDocument())
        return false;
    return pageBool(QStringLiteral("qvEdit.insertHtml(%1)").arg(jsLiteral(html)));
}

QString TProfDHTMLEdit2::GetDocumentTitle()
{
    if (!TryGetDocument())
        return {};
    const auto value = callPage(QStringLiteral("qvEdit.title()"));
    // Empty stands both for a page without a title and for a view that gave no answer.
    return value ? value->toString() : QString();
}

bool TProfDHTMLEdit2::GetBaseURL(QString &address, HtmlReadStatus *status)
{
    if (!TryGetDocument())
        return readStatusFail(status, HtmlReadStatus::Busy);
    const auto value = callPage(QStringLiteral("qvEdit.baseUrl()"));
    if (!value || value->isNull() || !value->isValid())
        return readStatusFail(status, HtmlReadStatus::Failed);
    address = value->toString();
    return readStatusFail(status, HtmlReadStatus::Ok);
}

void TProfDHTMLEdit2::SetBaseURL(const QString &address)
{
    QString current;
    // Setting the address already in force changes nothing and raises no event. If the current one
    // cannot be read, nothing is attempted.
    if (!GetBaseURL(current) || current == address)
        return;
    if (pageBool(QStringLiteral("qvEdit.setBaseUrl(%1)").arg(jsLiteral(address))))
        raise(OnSetBaseURL);
}

bool TProfDHTMLEdit2::RefreshDesignMode()
{
    if (!TryGetDocument())
        return false;
    // Read before design mode is switched, so that the selection can be put back afterwards.
    const int start = GetSelStart();
    const int length = GetSelLength();
    // setDesign answers with the resulting state. Switching off succeeds when it returns false,
    // hence the negation; switching on succeeds when it returns true.
    if (!pageBool(QStringLiteral("!qvEdit.setDesign(false)")) ||
        !pageBool(QStringLiteral("qvEdit.setDesign(true)")))
        return false;
    // The start goes first and the length extends from it. A length of 0 leaves just the cursor at
    // the start.
    SetSelStart(start);
    if (length != 0)
        SetSelLength(length);
    return true;
}

QString TProfDHTMLEdit2::GetAbout() const
{
    return QStringLiteral("Design view on Qt WebEngine %1").arg(QLatin1String(qVersion()));
}

bool TProfDHTMLEdit2::Focused() const
{
    // The focus may rest on the control, on the view or on the engine's input widget, which is the
    // view's focus proxy; each counts as this control being focused.
    return hasFocus() || m_view->hasFocus() || (m_view->focusProxy() && m_view->focusProxy()->hasFocus());
}

// Writes the document to a file and throws std::runtime_error when it cannot be read or written.
void TProfDHTMLEdit2::SaveDocumentToFile(const QString &fileName)
{
    QString text;
    HtmlReadStatus status = HtmlReadStatus::Ok;
    // The read comes before the file is opened, so a busy or stale view leaves an existing file
    // untouched instead of emptying it.
    if (!GetSource(text, &status))
        throw std::runtime_error(htmlReadStatusText(status).toStdString());
    QFile file(fileName);
    // UTF-8 with its byte-order mark: every character survives and browsers read it as it is meant.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write("\xEF\xBB\xBF") != 3 ||
        file.write(text.toUtf8()) < 0 || !file.flush())
        throw std::runtime_error(QStringLiteral("Could not write %1.").arg(fileName).toStdString());
    // Reached only after a complete write, so a failed save keeps the former name.
    m_fileName = QFileInfo(fileName).absoluteFilePath();
}

void TProfDHTMLEdit2::OpenDialog(const QString &initialFolder, QString &fileName)
{
    if (!TryGetDocument()) {
        // The caller keeps its own name; a busy view opens nothing.
        return;
    }
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(TranslateText(QStringLiteral("HTML files (*.html *.htm)")));
    if (!initialFolder.isEmpty())
        dialog.setDirectory(initialFolder);
    if (execModal(&dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        const QString path = dialog.selectedFiles().constFirst();
        fileName = path;
        // When the load fails, the caller still receives the chosen path but OnOpenDialog is not
        // raised.
        if (LoadFromFile(path))
            raise(OnOpenDialog);
        return;
    }
    // On cancel the caller gets the name of the document that is still shown.
    fileName = GetDocumentFileName();
    raise(OnOpenDialogCancel);
}

void TProfDHTMLEdit2::SaveDialog(const QString &initialFolder, QString &fileName)
{
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets one: page becomes page.html.
    dialog.setDefaultSuffix(QStringLiteral("html"));
    dialog.setNameFilter(TranslateText(QStringLiteral("HTML files (*.html *.htm)")));
    if (!initialFolder.isEmpty())
        dialog.setDirectory(initialFolder);
    if (execModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        // An empty name tells the caller that nothing was saved, whether the dialog was cancelled
        // or the write failed.
        fileName.clear();
        return;
    }
    try {
        SaveDocumentToFile(dialog.selectedFiles().constFirst());
        // Taken from the control rather than from the dialog, so the caller gets the absolute path
        // that was recorded by the save.
        fileName = GetDocumentFileName();
    } catch (const std::exception &error) {
        // A busy or stale view writes nothing rather than a wrong page.
        ShowMessage(QString::fromStdString(error.what()));
        fileName.clear();
    }
}

bool TProfDHTMLEdit2::ShowContextMenu(int x, int y)
{
    if (!TryGetDocument())
        return false;
    // Taken out while the menu is open, so a paste notice handled during that time finds no
    // handler; raise skips an empty one. It is put back as soon as the menu closes.
    const auto before = std::exchange(OnBeforePaste, nullptr);
    QMenu menu(this);
    // The page's own actions are used, so choosing an entry acts directly on the page without
    // passing through the methods below.
    for (auto action : {QWebEnginePage::Undo, QWebEnginePage::Redo, QWebEnginePage::Cut, QWebEnginePage::Copy,
                        QWebEnginePage::Paste, QWebEnginePage::SelectAll})
        menu.addAction(m_page->action(action));
    menu.exec(m_view->mapToGlobal(QPoint(x, y)));
    OnBeforePaste = before;
    return true;
}

// ---- commands ----

bool TProfDHTMLEdit2::Undo()
{
    if (!TryGetDocument())
        return false;
    // The engine carries the action out later. True means that it was passed on, not that there
    // was anything to undo.
    m_page->triggerAction(QWebEnginePage::Undo);
    return true;
}

bool TProfDHTMLEdit2::Redo()
{
    if (!TryGetDocument())
        return false;
    m_page->triggerAction(QWebEnginePage::Redo);
    return true;
}

bool TProfDHTMLEdit2::SelectAll()
{
    // Goes through the page script rather than the engine's action, so the answer is in when the
    // call returns.
    return pageBool(QStringLiteral("qvEdit.selectAll()"));
}

bool TProfDHTMLEdit2::Copy()
{
    if (!TryGetDocument())
        return false;
    m_page->triggerAction(QWebEnginePage::Copy);
    return true;
}

bool TProfDHTMLEdit2::Paste()
{
    if (!TryGetDocument())
        return false;
    const QMimeData *data = QApplication::clipboard()->mimeData();
    // A clipboard without text, HTML or an image returns false before the engine is asked.
    if (!data || (!data->hasText() && !data->hasHtml() && !data->hasImage()))
        return false;
    m_page->triggerAction(QWebEnginePage::Paste);
    return true;
}

bool TProfDHTMLEdit2::Indent()
{
    return pageBool(QStringLiteral("qvEdit.exec('indent')"));
}

bool TProfDHTMLEdit2::Outdent()
{
    return pageBool(QStringLiteral("qvEdit.exec('outdent')"));
}

bool TProfDHTMLEdit2::InsertLink()
{
    if (!CanEdit())
        return false;
    QInputDialog dialog(this);
    dialog.setWindowTitle(TranslateText(QStringLiteral("Hyperlink")));
    dialog.setLabelText(TranslateText(QStringLiteral("URL:")));
    dialog.setTextValue(QStringLiteral("http://"));
    // White space alone counts as a cancel. The document's readiness is tested again by pageBool,
    // since events ran while the dialog was open.
    if (execModal(&dialog) != QDialog::Accepted || dialog.textValue().trimmed().isEmpty())
        return false;
    return pageBool(
        QStringLiteral("qvEdit.exec('createLink', %1)").arg(jsLiteral(dialog.textValue().trimmed())));
}

bool TProfDHTMLEdit2::InsertImage()
{
    if (!CanEdit())
        return false;
    QInputDialog dialog(this);
    dialog.setWindowTitle(TranslateText(QStringLiteral("Picture")));
    dialog.setLabelText(TranslateText(QStringLiteral("Picture source:")));
    // Same rule as for a link: the trimmed source must not be empty, and it is passed on without
    // checking that the picture exists.
    if (execModal(&dialog) != QDialog::Accepted || dialog.textValue().trimmed().isEmpty())
        return false;
    return pageBool(
        QStringLiteral("qvEdit.exec('insertImage', %1)").arg(jsLiteral(dialog.textValue().trimmed())));
}

bool TProfDHTMLEdit2::ShowFindDialog()
{
    if (!TryGetDocument())
        return false;
    QInputDialog dialog(this);
    dialog.setWindowTitle(TranslateText(QStringLiteral("Find")));
    dialog.setLabelText(TranslateText(QStringLiteral("Find what:")));
    // Not trimmed, unlike the link and picture dialogs, because blanks can be part of the text
    // looked for.
    if (execModal(&dialog) != QDialog::Accepted || dialog.textValue().isEmpty())
        return false;
    // The search runs on its own and its outcome is not awaited; true means only that it was
    // started.
    m_page->findText(dialog.textValue());
    return true;
}

bool TProfDHTMLEdit2::PrintDocument()
{
    if (!TryGetDocument())
        return false;
    // Held by a shared pointer that the handler below captures. That handler does nothing else:
    // after its single call the connection goes, and the last reference to the printer with it.
    auto printer = std::make_shared<QPrinter>();
    QPrintDialog dialog(printer.get(), this);
    if (execModal(&dialog) != QDialog::Accepted)
        return false;
    // The engine prints asynchronously; the printer must outlive it.
    connect(
        m_view, &QWebEngineView::printFinished, this, [printer](bool) {}, Qt::SingleShotConnection);
    m_view->print(printer.get());
    return true;
}

bool TProfDHTMLEdit2::GetBlockFormat(QString &text)
{
    // A busy or unreadable view gives false and leaves the caller's text as it was.
    if (!TryGetDocument())
        return false;
    const auto value = callPage(QStringLiteral("qvEdit.blockFormat()"));
    // Anything other than text, such as null, counts as no format that can be named.
    if (!value || value->typeId() != QMetaType::QString)
        return false;
    text = value->toString();
    return true;
}

// Once filled, the list is given out even while the view is busy; before that, a document must be
// ready. "Normal" must stay first, as IsNormalBlockFormat compares with the first entry.
bool TProfDHTMLEdit2::GetBlockFormatNames(QStringList &names)
{
    // The engine has no list of its own; these are the names GetBlockFormat reports.
    if (m_blockFormatCache.isEmpty() && TryGetDocument())
        m_blockFormatCache = {QStringLiteral("Normal"),        QStringLiteral("Formatted"),
                              QStringLiteral("Address"),       QStringLiteral("Heading 1"),
                              QStringLiteral("Heading 2"),     QStringLiteral("Heading 3"),
                              QStringLiteral("Heading 4"),     QStringLiteral("Heading 5"),
                              QStringLiteral("Heading 6"),     QStringLiteral("Numbered List"),
                              QStringLiteral("Bulleted List"), QStringLiteral("Definition Term"),
                              QStringLiteral("Definition")};
    if (m_blockFormatCache.isEmpty())
        return false;
    names = m_blockFormatCache;
    return true;
}

bool TProfDHTMLEdit2::IsNormalBlockFormat()
{
    QString format;
    QStringList names;
    // A format that cannot be read counts as normal, so a busy view does not show a special one.
    if (!GetBlockFormat(format) || !GetBlockFormatNames(names) || names.isEmpty())
        return true;
    return format == names.constFirst();
}

bool TProfDHTMLEdit2::ToggleBold(bool)
{
    // The page tells whether the command was carried out; IsBold gives the resulting state.
    return pageBool(QStringLiteral("qvEdit.exec('bold')"));
}

bool TProfDHTMLEdit2::ToggleItalic(bool)
{
    return pageBool(QStringLiteral("qvEdit.exec('italic')"));
}

bool TProfDHTMLEdit2::ToggleUnderline(bool)
{
    return pageBool(QStringLiteral("qvEdit.exec('underline')"));
}

bool TProfDHTMLEdit2::IsBold()
{
    return pageBool(QStringLiteral("qvEdit.queryState('bold')"));
}

bool TProfDHTMLEdit2::IsItalic()
{
    return pageBool(QStringLiteral("qvEdit.queryState('italic')"));
}

bool TProfDHTMLEdit2::IsUnderline()
{
    return pageBool(QStringLiteral("qvEdit.queryState('underline')"));
}

void TProfDHTMLEdit2::SetAlignment(int alignment)
{
    static const char *const names[] = {"justifyNone", "justifyLeft", "justifyCenter", "justifyRight",
                                        "justifyFull"};
    // The number is the index into the table above, so 3 sends justifyRight. Values outside 0 to 4
    // are ignored.
    if (alignment < 0 || alignment > 4)
        return;
    if (alignment == 0) {
        // The engine has no "none": the block goes back to the start alignment it had by default.
        pageBool(QStringLiteral("qvEdit.exec('justifyLeft')"));
        return;
    }
    pageBool(QStringLiteral("qvEdit.exec('%1')").arg(QLatin1String(names[alignment])));
}

void TProfDHTMLEdit2::SetForeColor(TColor color)
{
    // The literal includes its quotes, so 0x000000FF is sent as "#FF0000" with them. Without a
    // colour an empty literal takes its place, which keeps the script valid.
    const QString value = colorGiven(color) ? jsLiteral(tableColorText(color)) : QStringLiteral("''");
    pageBool(QStringLiteral("qvEdit.exec('foreColor', %1)").arg(value));
}

void TProfDHTMLEdit2::SetBackColor(TColor color)
{
    const QString value = colorGiven(color) ? jsLiteral(tableColorText(color)) : QStringLiteral("''");
    pageBool(QStringLiteral("qvEdit.exec('backColor', %1)").arg(value));
}

void TProfDHTMLEdit2::SetFontName(const QString &name)
{
    // Quoted as a literal, since a font name may contain quotes or commas.
    pageBool(QStringLiteral("qvEdit.exec('fontName', %1)").arg(jsLiteral(name)));
}

void TProfDHTMLEdit2::SetFontSize(quint8 size)
{
    pageBool(QStringLiteral("qvEdit.exec('fontSize', '%1')").arg(size));
}

bool TProfDHTMLEdit2::ToggleList(bool ordered)
{
    // The page script handles lists with a function of its own instead of the plain command used
    // for bold or indent.
    return pageBool(QStringLiteral("qvEdit.toggleList(%1)").arg(ordered ? "true" : "false"));
}

bool TProfDHTMLEdit2::IsUnorderedList()
{
    return pageBool(QStringLiteral("qvEdit.queryState('insertUnorderedList')"));
}

bool TProfDHTMLEdit2::IsOrderedList()
{
    return pageBool(QStringLiteral("qvEdit.queryState('insertOrderedList')"));
}

bool TProfDHTMLEdit2::IsAllSelected()
{
    return pageBool(QStringLiteral("qvEdit.isAllSelected()"));
}

int TProfDHTMLEdit2::GetSelStart()
{
    if (!TryGetDocument())
        return -1;
    const auto value = callPage(QStringLiteral("qvEdit.getSelStart()"));
    // -1 means that there was no answer, which keeps it apart from 0, a selection at the very
    // start.
    return value ? value->toInt() : -1;
}

void TProfDHTMLEdit2::SetSelStart(int pos)
{
    pageBool(QStringLiteral("qvEdit.setSelStart(%1)").arg(pos));
}

int TProfDHTMLEdit2::GetSelLength()
{
    if (!TryGetDocument())
        return -1;
    const auto value = callPage(QStringLiteral("qvEdit.getSelLength()"));
    // As for the start, -1 stands for no answer and 0 for a bare cursor.
    return value ? value->toInt() : -1;
}

void TProfDHTMLEdit2::SetSelLength(int count)
{
    pageBool(QStringLiteral("qvEdit.setSelLength(%1)").arg(count));
}

void TProfDHTMLEdit2::ReplaceSelectionText(const QString &text)
{
    // The text travels as a literal, so line breaks and quotes arrive as characters and not as
    // script.
    pageBool(QStringLiteral("qvEdit.replaceSelectionText(%1)").arg(jsLiteral(text)));
}

QString TProfDHTMLEdit2::GetPlainText()
{
    if (!TryGetDocument())
        return {};
    const auto value = callPage(QStringLiteral("qvEdit.plainText()"));
    return value ? value->toString() : QString();
}

// ---- keys and mouse ----

void TProfDHTMLEdit2::watchInput(QObject *child)
{
    // During a ChildAdded event the child may still be under construction, so nothing beyond
    // isWidgetType is asked of it. Installing the same filter twice does not make it run twice.
    if (child && child->isWidgetType())
        child->installEventFilter(this);
}

// Offers a key to the handlers and returns true when the event must not go on to the document. The
// caller passes only key events, which the cast relies on.
bool TProfDHTMLEdit2::forwardKey(QObject *target, QEvent *event)
{
    auto *key = static_cast<QKeyEvent *>(event);
    // A replaced key is sent to the same widget and passes this filter again; the flag lets it
    // through without calling the handlers a second time.
    if (m_replayingKey)
        return false;
    int code = key->key();
    if (event->type() == QEvent::KeyPress) {
        if (OnKeyDown) {
            try {
                // The code is passed so that the handler can change it: 0 swallows the key,
                // another value replaces it.
                OnKeyDown(this, code, key->modifiers());
            } catch (...) {
            }
        }
        m_lastKey = code;
        if (code == 0)
            return true; // a cleared key never reaches the document
        QString text = key->text();
        // OnKeyPress comes after OnKeyDown and only for keys that produce text, so arrow or
        // function keys do not raise it. A null character swallows the key.
        if (!text.isEmpty() && OnKeyPress) {
            QChar c = text.at(0);
            try {
                OnKeyPress(this, c);
            } catch (...) {
            }
            if (c.isNull())
                return true;
            text[0] = c;
        }
        // If a handler turns a into b, the code stays the same but the text differs. A new event
        // with b is sent to the document, and true holds back the original.
        if (code != key->key() || text != key->text()) {
            // The handlers changed the key: the document gets the changed one in its place.
            QKeyEvent changed(QEvent::KeyPress, code, key->modifiers(), text, key->isAutoRepeat());
            m_replayingKey = true;
            QCoreApplication::sendEvent(target, &changed);
            m_replayingKey = false;
            return true;
        }
        return false;
    }
    if (OnKeyUp) {
        try {
            OnKeyUp(this, code, key->modifiers());
        } catch (...) {
        }
    }
    m_lastKey = code;
    // On release a code of 0 holds the event back; any other change is only recorded in m_lastKey,
    // and the event goes on as it was.
    return code == 0;
}

// Raises the control's mouse, key and focus events from what the view and its children receive.
// Apart from keys that a handler cleared or changed, the events go on to the engine.
bool TProfDHTMLEdit2::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view) {
        // The view itself is watched for new children and for the pointer entering or leaving; the
        // remaining input is taken from the children.
        if (event->type() == QEvent::ChildAdded)
            watchInput(static_cast<QChildEvent *>(event)->child());
        else if (event->type() == QEvent::Enter)
            raise(OnMouseEnter);
        else if (event->type() == QEvent::Leave)
            raise(OnMouseLeave);
        return TCustomProfDHTMLEdit::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Events of a document that is being replaced are not the user's edits of it.
        if (IsBusy())
            return false;
        return forwardKey(watched, event);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint p = mouse->position().toPoint();
        // While a button is held, positions left of or above the widget can be reported; these
        // raise no event.
        if (p.x() < 0 || p.y() < 0)
            return false;
        // Handlers run inside Qt's event delivery here too, so their exceptions stop at this block
        // and the event still reaches the engine.
        try {
            if (event->type() == QEvent::MouseMove && OnMouseMove)
                OnMouseMove(this, mouse->modifiers(), p.x(), p.y());
            else if (event->type() == QEvent::MouseButtonPress && OnMouseDown)
                OnMouseDown(this, mouse->button(), mouse->modifiers(), p.x(), p.y());
            else if (event->type() == QEvent::MouseButtonRelease) {
                // OnMouseUp comes before OnClick, and only the left button clicks. A double click
                // arrives as press, release, double click and release, so it raises OnClick,
                // OnDblClick and OnClick again.
                if (OnMouseUp)
                    OnMouseUp(this, mouse->button(), mouse->modifiers(), p.x(), p.y());
                if (mouse->button() == Qt::LeftButton)
                    raise(OnClick);
            } else if (event->type() == QEvent::MouseButtonDblClick)
                raise(OnDblClick);
        } catch (...) {
        }
        return false;
    }
    case QEvent::FocusIn:
        raise(OnEnter);
        return false;
    case QEvent::FocusOut:
        raise(OnExit);
        return false;
    default:
        return false;
    }
}
