// Colour values as notebooks and settings store them: a Windows colour value 0x00BBGGRR (red
// in the low byte), a system colour when the high byte is 0xFF (or 0x80, the form the system's
// own API writes) with the system colour's index in the low byte, and 0x1FFFFFFF for "none".
// WindowsColor turns such a value into a QColor, resolving system colours through a QPalette.
// Plain values; call from the GUI thread when the application palette is used.
#pragma once

#include <QColor>
#include <QPalette>
#include <cstdint>

namespace qp {

inline constexpr uint32_t kWindowsColorNone = 0x1FFFFFFF;

// True for the values that name a system colour (high byte 0xFF or 0x80).
bool IsSystemColor(uint32_t value);

// The colour of `value`: an invalid QColor for "none" and for a system colour index that has
// no meaning; system colours are read from `palette` (the role that plays the same part on
// this desktop, e.g. index 5 "window" -> QPalette::Base, 18 "button text" -> ButtonText).
// Any other high byte is ignored: the three low bytes give red, green and blue.
QColor WindowsColor(uint32_t value, const QPalette& palette);

// The same against the application's palette (a default palette without a GUI application).
QColor WindowsColor(uint32_t value);

}  // namespace qp
