#pragma once

#include <QColor>
#include <QString>

class QWidget;

// Skin pictures and colours of the windows of the start (login, loading, installation).

// A picture of the skin folder. The skin's names come from a platform that ignores letter case, so
// when no file has exactly that name one that differs only in case is taken; empty when none exists.
QString startupSkinFile(const QString &fileName);

// Window colours of the start-up windows: the background of a widget, and its text colour.
void paintBackground(QWidget *widget, const QColor &color);
void paintTextColor(QWidget *widget, const QColor &color);
