#pragma once

#include <QIcon>
#include <QString>

// The pictures of the content and attachment pickers.

// ilChecks: 0 not chosen, 1 chosen; 18 x 18.
QIcon pickerCheckImage(int index);
inline constexpr int PickerCheckSize = 18;

// The attachment picker's speed buttons.
enum class PickerButtonImage
{
    Add,
    View,
    Delete
};
QIcon pickerButtonImage(PickerButtonImage image);

// The small icon of a file type, found by the file name's extension alone (no file is touched), and
// the name of that type, which tells which icon a row was given.
QString fileTypeName(const QString &fileName);
QIcon fileTypeIcon(const QString &fileName);
