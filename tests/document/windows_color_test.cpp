// Windows colour values to QColor: plain values byte by byte, "none", system colours through a
// palette whose every role and group has its own colour, and values that name nothing.
#include "document/windows_color.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

namespace qp {
namespace {

// A palette in which every (group, role) pair has a distinct colour, so a wrong role or group
// shows up as a wrong colour.
QPalette DistinctPalette() {
  QPalette palette;
  int n = 1;
  for (int group : {QPalette::Active, QPalette::Disabled, QPalette::Inactive}) {
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
      if (role == QPalette::NoRole) continue;
      palette.setColor(QPalette::ColorGroup(group), QPalette::ColorRole(role),
                       QColor(n * 3 % 256, n * 7 % 256, n));
      ++n;
    }
  }
  return palette;
}

TEST(WindowsColor, PlainValuesHaveRedInTheLowByte) {
  const QPalette palette = DistinctPalette();
  struct Case {
    uint32_t Value;
    QColor Expected;
  };
  const Case cases[] = {
      {0x00000000, QColor(0, 0, 0)},          {0x00FFFFFF, QColor(255, 255, 255)},
      {0x000000FF, QColor(255, 0, 0)},        {0x0000FF00, QColor(0, 255, 0)},
      {0x00FF0000, QColor(0, 0, 255)},        {0x00123456, QColor(0x56, 0x34, 0x12)},
      {0x02123456, QColor(0x56, 0x34, 0x12)},  // a palette-relative high byte is ignored
      {0x1FFFFFFE, QColor(0xFE, 0xFF, 0xFF)},  // next to "none" but a colour
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::number(c.Value, 16).toStdString());
    const QColor color = WindowsColor(c.Value, palette);
    ASSERT_TRUE(color.isValid());
    EXPECT_EQ(color.rgb(), c.Expected.rgb());
    EXPECT_FALSE(IsSystemColor(c.Value));
  }
}

TEST(WindowsColor, NoneAndUnknownSystemIndicesGiveNoColour) {
  const QPalette palette = DistinctPalette();
  for (uint32_t value : {kWindowsColorNone, 0xFF000019u, 0xFF00001Fu, 0xFF0000FFu, 0x80001234u}) {
    SCOPED_TRACE(QString::number(value, 16).toStdString());
    EXPECT_FALSE(WindowsColor(value, palette).isValid());
  }
}

TEST(WindowsColor, SystemColoursComeFromThePalette) {
  const QPalette palette = DistinctPalette();
  struct Case {
    uint32_t Index;
    QPalette::ColorGroup Group;
    QPalette::ColorRole Role;
  };
  const Case cases[] = {
      {0, QPalette::Active, QPalette::Button},
      {2, QPalette::Active, QPalette::Highlight},
      {3, QPalette::Inactive, QPalette::Highlight},
      {4, QPalette::Active, QPalette::Window},
      {5, QPalette::Active, QPalette::Base},  // the tree's default background
      {7, QPalette::Active, QPalette::WindowText},
      {8, QPalette::Active, QPalette::Text},
      {12, QPalette::Active, QPalette::Mid},
      {13, QPalette::Active, QPalette::Highlight},        // selection and hot-track colour
      {14, QPalette::Active, QPalette::HighlightedText},  // selected text
      {15, QPalette::Active, QPalette::Button},
      {16, QPalette::Active, QPalette::Dark},
      {17, QPalette::Disabled, QPalette::Text},
      {18, QPalette::Active, QPalette::ButtonText},  // the tree's default font colour
      {19, QPalette::Inactive, QPalette::HighlightedText},
      {20, QPalette::Active, QPalette::Light},
      {21, QPalette::Active, QPalette::Shadow},
      {22, QPalette::Active, QPalette::Midlight},
      {23, QPalette::Active, QPalette::ToolTipText},
      {24, QPalette::Active, QPalette::ToolTipBase},
      {26, QPalette::Active, QPalette::Link},
      {30, QPalette::Active, QPalette::Window},
  };
  for (const Case& c : cases) {
    for (uint32_t high : {0xFF000000u, 0x80000000u}) {
      const uint32_t value = high | c.Index;
      SCOPED_TRACE(QString::number(value, 16).toStdString());
      EXPECT_TRUE(IsSystemColor(value));
      const QColor color = WindowsColor(value, palette);
      ASSERT_TRUE(color.isValid());
      EXPECT_EQ(color.rgb(), palette.color(c.Group, c.Role).rgb());
    }
  }
}

TEST(WindowsColor, WithoutAPaletteTheApplicationPaletteServes) {
  EXPECT_EQ(WindowsColor(0xFF00000D).rgb(),
            QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight).rgb());
  EXPECT_EQ(WindowsColor(0x00FF8000).rgb(), QColor(0, 0x80, 0xFF).rgb());
}

}  // namespace
}  // namespace qp
