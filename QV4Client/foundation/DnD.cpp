#include "foundation/DnD.h"

#include <QChildEvent>
#include <QDropEvent>
#include <QWidget>

TDnD::TDnD(QWidget *window) : QObject(window), m_window(window)
{
    if (window)
        watch(window);
}

TDnD::~TDnD()
{
    for (const QPointer<QWidget> &widget : std::as_const(m_watched)) {
        if (widget)
            widget->removeEventFilter(this);
    }
}

void TDnD::watch(QWidget *widget)
{
    if (m_watched.contains(widget))
        return;
    m_watched.append(widget);
    widget->setAcceptDrops(false);
    widget->installEventFilter(this);
    for (QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        watch(child);
}

bool TDnD::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        // The browser makes its render widget later; that one must refuse drops too.
        if (QObject *child = static_cast<QChildEvent *>(event)->child(); child && child->isWidgetType())
            watch(static_cast<QWidget *>(child));
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        static_cast<QDropEvent *>(event)->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return true;
    case QEvent::DragLeave:
        return true;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
