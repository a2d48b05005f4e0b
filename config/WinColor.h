#pragma once
// Colours as the settings file stores them: 0x00BBGGRR for plain colours, or
// 0x80000000 plus a system colour index for the desktop's own colours.
#include <QColor>

// The system's window colour (index 5), the default cell colour of the grids.
constexpr int kSystemWindowColor = static_cast<int>(0x80000005u);

// The colour a stored value stands for; system colours come from the
// application's palette.
QColor ColorFromValue(int value);
// The stored value of a plain colour.
int ValueFromColor(const QColor& color);
