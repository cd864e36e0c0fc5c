#include "admin/users/AdminUi.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace adminui {

void setFieldColor(QWidget *field, bool grey)
{
    QPalette palette = field->palette();
    const QColor colour = grey ? ReadOnlyColor : QApplication::palette().color(QPalette::Base);
    palette.setColor(QPalette::Base, colour);
    field->setPalette(palette);
    field->setAutoFillBackground(true);
}

} // namespace adminui
