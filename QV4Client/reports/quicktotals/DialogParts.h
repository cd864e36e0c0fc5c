#pragma once

#include "foundation/XPButton.h"

#include <QLabel>
#include <QString>
#include <QWidget>

// Small builders for the quick totals windows: controls made in code carry the object names the
// windows are known by, labels show plain text.

template <class T> T *namedChild(QWidget *parent, const char *name)
{
    auto *widget = new T(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

inline TXPButton *namedButton(QWidget *parent, const char *name, const QString &caption,
                              const QString &hint = {})
{
    auto *button = new TXPButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty())
        button->setToolTip(hint);
    return button;
}

inline QLabel *plainLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}
