// A QGuiApplication for the tests that build documents (fonts need one), made once for the
// whole test program and kept until it ends; offscreen unless a display is given.
#pragma once

#include <QGuiApplication>

namespace qp::cli {

inline void EnsureTestGuiApplication() {
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "cli_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* application = new QGuiApplication(argc, argv);
  (void)application;
}

}  // namespace qp::cli
