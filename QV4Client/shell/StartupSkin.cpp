#include "shell/StartupSkin.h"

#include "foundation/SkinFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QPalette>
#include <QWidget>

QString startupSkinFile(const QString &fileName)
{
    const QString exact = skinFilePath(fileName);
    if (QFileInfo::exists(exact))
        return exact;
    const QFileInfo wanted(exact);
    const QStringList matches = QDir(wanted.path()).entryList(QDir::Files);
    for (const QString &match : matches) {
        if (match.compare(wanted.fileName(), Qt::CaseInsensitive) == 0)
            return wanted.path() + u'/' + match;
    }
    return {};
}

void paintBackground(QWidget *widget, const QColor &color)
{
    if (!widget || !color.isValid())
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void paintTextColor(QWidget *widget, const QColor &color)
{
    if (!widget || !color.isValid())
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}
