// Test entry of the export tests. Weak, so that an entry of the whole export area, if one is
// added beside the other format tests, takes its place without a clash.
#include <gtest/gtest.h>

#include <QGuiApplication>

__attribute__((weak)) int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
