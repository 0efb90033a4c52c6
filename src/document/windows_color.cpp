// Windows colour values to QColor: the system colour indices and the palette roles that stand
// in for them here.
#include "document/windows_color.h"

#include <QGuiApplication>
#include <array>

namespace qp {
namespace {

struct TSystemRole {
  bool Known;
  QPalette::ColorGroup Group;
  QPalette::ColorRole Role;
};

constexpr TSystemRole Role(QPalette::ColorRole role,
                           QPalette::ColorGroup group = QPalette::Active) {
  return {true, group, role};
}
constexpr TSystemRole kUnknown{false, QPalette::Active, QPalette::NoRole};

// Indexed by the system colour index (COLOR_SCROLLBAR = 0 ... COLOR_MENUBAR = 30).
constexpr std::array<TSystemRole, 31> kSystemRoles = {{
    Role(QPalette::Button),                               // 0 scroll bar
    Role(QPalette::Dark),                                 // 1 desktop background
    Role(QPalette::Highlight),                            // 2 active caption
    Role(QPalette::Highlight, QPalette::Inactive),        // 3 inactive caption
    Role(QPalette::Window),                               // 4 menu
    Role(QPalette::Base),                                 // 5 window
    Role(QPalette::Shadow),                               // 6 window frame
    Role(QPalette::WindowText),                           // 7 menu text
    Role(QPalette::Text),                                 // 8 window text
    Role(QPalette::HighlightedText),                      // 9 caption text
    Role(QPalette::Window),                               // 10 active border
    Role(QPalette::Window),                               // 11 inactive border
    Role(QPalette::Mid),                                  // 12 application workspace
    Role(QPalette::Highlight),                            // 13 highlight
    Role(QPalette::HighlightedText),                      // 14 highlighted text
    Role(QPalette::Button),                               // 15 button face
    Role(QPalette::Dark),                                 // 16 button shadow
    Role(QPalette::Text, QPalette::Disabled),             // 17 grey text
    Role(QPalette::ButtonText),                           // 18 button text
    Role(QPalette::HighlightedText, QPalette::Inactive),  // 19 inactive caption text
    Role(QPalette::Light),                                // 20 button highlight
    Role(QPalette::Shadow),                               // 21 3D dark shadow
    Role(QPalette::Midlight),                             // 22 3D light
    Role(QPalette::ToolTipText),                          // 23 info text
    Role(QPalette::ToolTipBase),                          // 24 info background
    kUnknown,                                             // 25 not used by the system
    Role(QPalette::Link),                                 // 26 hot-tracked item
    Role(QPalette::Highlight),                            // 27 active caption gradient
    Role(QPalette::Highlight, QPalette::Inactive),        // 28 inactive caption gradient
    Role(QPalette::Highlight),                            // 29 menu highlight
    Role(QPalette::Window),                               // 30 menu bar
}};

}  // namespace

bool IsSystemColor(uint32_t value) {
  const uint32_t high = value >> 24;
  return high == 0xFF || high == 0x80;
}

QColor WindowsColor(uint32_t value, const QPalette& palette) {
  if (value == kWindowsColorNone) return QColor();
  if (IsSystemColor(value)) {
    const uint32_t index = value & 0x00FFFFFF;
    if (index >= kSystemRoles.size() || !kSystemRoles[index].Known) return QColor();
    const TSystemRole& role = kSystemRoles[index];
    return palette.color(role.Group, role.Role);
  }
  return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

QColor WindowsColor(uint32_t value) {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    return WindowsColor(value, QGuiApplication::palette());
  return WindowsColor(value, QPalette());
}

}  // namespace qp
