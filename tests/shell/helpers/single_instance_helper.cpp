// Test helper: a process that makes the program's single-instance decision and reports on
// stdout what happened ("first", "running", "handed-over", "show-request"). Arguments:
// [--only-one] [notebook]. It ends on its own after 60 s so that it can never be left behind.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "shell/single_instance.h"

namespace {

void Say(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = QCoreApplication::arguments().mid(1);
  const bool onlyOne = args.removeAll("--only-one") > 0;
  qp::TSingleInstance instance;
  if (qp::HandOverToFirstCopy(instance, onlyOne, !args.isEmpty())) {
    Say("handed-over");
    return 0;
  }
  Say(instance.IsFirst() ? "first" : "running");
  QObject::connect(&instance, &qp::TSingleInstance::ShowRequested, [] { Say("show-request"); });
  QTimer::singleShot(60000, &app, &QCoreApplication::quit);
  return app.exec();
}
