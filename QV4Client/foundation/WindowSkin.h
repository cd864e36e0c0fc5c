#pragma once

#include <QColor>
#include <QStringView>

#include <optional>

class QWidget;

// The skin's window colours (SkinInfo's BgColor and FontColor), set by the session once the skin
// information is known. Until then windows keep the colours of their design.
struct WindowSkinColors
{
    QColor background;
    QColor font;
};

void setWindowSkinColors(const std::optional<WindowSkinColors> &colors);
std::optional<WindowSkinColors> windowSkinColors();

// A skin colour text is the hexadecimal value of a colour stored blue-green-red (the low byte is red).
QColor colorFromSkinText(QStringView text);

// Paints the window in the skin's background colour and its texts in the skin's font colour; does
// nothing before the skin is known.
void applyWindowSkin(QWidget *window);

// The background the console's forms have by design, before any skin colour is known.
inline const QColor FormColor{0xF0, 0xF2, 0xF4};

// The background of a widget, and the colour of its texts; an invalid colour leaves it as it is.
void paintBackground(QWidget *widget, const QColor &color);
void paintTextColor(QWidget *widget, const QColor &color);
