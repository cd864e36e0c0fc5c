/*
 * Keeps the skin's colours for the whole process behind a mutex and applies them to widgets
 * through their palettes. Setting new colours does not repaint windows already dressed;
 * applyWindowSkin reads the colours at the moment it is called.
 */
#include "foundation/WindowSkin.h"

#include "foundation/FastStrings.h"

#include <QPalette>
#include <QWidget>

#include <mutex>

namespace {

std::mutex g_mutex;
std::optional<WindowSkinColors> g_colors;

} // namespace

void setWindowSkinColors(const std::optional<WindowSkinColors> &colors)
{
    std::lock_guard lock(g_mutex);
    g_colors = colors;
}

std::optional<WindowSkinColors> windowSkinColors()
{
    std::lock_guard lock(g_mutex);
    return g_colors;
}

QColor colorFromSkinText(QStringView text)
{
    // Example: the value 0xF4F2F0 gives red 0xF0, green 0xF2 and blue 0xF4. Bits above the lowest
    // 24 are ignored.
    const quint32 value = HexToInt(text);
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

void applyWindowSkin(QWidget *window)
{
    const std::optional<WindowSkinColors> colors = windowSkinColors();
    if (!window || !colors)
        return;
    // Starting from the widget's own palette keeps every role that is not set here.
    QPalette palette = window->palette();
    if (colors->background.isValid())
        palette.setColor(QPalette::Window, colors->background);
    if (colors->font.isValid()) {
        palette.setColor(QPalette::WindowText, colors->font);
        palette.setColor(QPalette::Text, colors->font);
    }
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}

void paintBackground(QWidget *widget, const QColor &color)
{
    if (!widget || !color.isValid())
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    // A child widget does not paint its Window colour unless it fills its own background.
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
