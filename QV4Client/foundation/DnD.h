#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// Keeps anything dragged onto a window (an embedded browser, with the widgets it makes inside itself)
// from being dropped there: every drag is refused and a drop never arrives. Registered from creation
// to destruction; it belongs to the window, and the window keeps refusing drops after it has gone.
class TDnD : public QObject
{
    Q_OBJECT
public:
    explicit TDnD(QWidget *window);
    ~TDnD() override;

    QWidget *Window() const { return m_window; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(QWidget *widget);

    QPointer<QWidget> m_window;
    QList<QPointer<QWidget>> m_watched;
};
