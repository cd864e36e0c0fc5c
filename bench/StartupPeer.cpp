// The start-up benchmark's peer: a minimal Qt program that shows one web view with a small page. It
// says "SHOWN window" on its standard output when the view's window has first been painted, then
// "SHOWN page" when the page has loaded, and ends.

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWebEngineView>

#include <cstdio>

#include <unistd.h>

namespace {

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class Watch : public QObject
{
public:
    explicit Watch(QWebEngineView &view) : QObject(&view)
    {
        connect(&view, &QWebEngineView::loadFinished, this, [this] {
            m_loaded = true;
            finishWhenBoth();
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The view paints through a child of its own: any of the window's widgets counts.
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            // After this paint has reached the screen.
            QTimer::singleShot(0, this, [this] {
                say("SHOWN window");
                m_windowShown = true;
                finishWhenBoth();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void finishWhenBoth()
    {
        if (!m_loaded || !m_windowShown)
            return;
        say("SHOWN page");
        QCoreApplication::exit(0);
    }

    bool m_painted = false;
    bool m_windowShown = false;
    bool m_loaded = false;
};

} // namespace

int main(int argc, char *argv[])
{
    // As any program with a web view must when it runs as root.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWebEngineView view;
    view.resize(1270, 802);
    app.installEventFilter(new Watch(view));
    view.setHtml(QStringLiteral("<!DOCTYPE html><html><head><title>Peer</title></head>"
                                "<body><h1>Please Login</h1><p>Username and password.</p></body></html>"));
    view.show();
    return app.exec();
}
