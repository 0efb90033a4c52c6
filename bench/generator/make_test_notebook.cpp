// make-test-notebook OUT [--sections N] [--seed S]: writes a generated notebook (test_notebook.h)
// for tests and benchmarks. Exit codes: 0 written, 1 failed, 2 wrong usage.
#include <QGuiApplication>
#include <charconv>
#include <cstdio>
#include <string>

#include "test_notebook.h"

namespace {

constexpr char kUsage[] = "usage: make-test-notebook OUT [--sections N] [--seed S]\n";

// Prints the problem and the usage line to stderr and returns exit code 2, so callers can write
// return Usage(...).
int Usage(const std::string& problem) {
  std::fprintf(stderr, "make-test-notebook: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

template <typename T>
bool ParseNumber(const std::string& text, T* value) {
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, *value);
  // Accepts only when the whole text was consumed and fits T: "12x", an empty string, a sign on an
  // unsigned type, or an out-of-range value all fail.
  return ec == std::errc() && at == end;
}

}  // namespace

int main(int argc, char** argv) {
  qp::gen::TNotebookOptions options;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--sections" || arg == "--seed") {
      if (i + 1 >= argc) return Usage("option " + arg + " needs a value");
      const std::string value = argv[++i];
      // Sections must lie in 0..1000000; Seed takes any uint64_t.
      const bool ok = arg == "--sections" ? ParseNumber(value, &options.Sections) &&
                                                options.Sections >= 0 && options.Sections <= 1000000
                                          : ParseNumber(value, &options.Seed);
      if (!ok) return Usage("bad value '" + value + "' for " + arg);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else if (out.empty()) {
      // The first plain argument is the output file; a second one is rejected.
      out = arg;
    } else {
      return Usage("unexpected argument '" + arg + "'");
    }
  }
  if (out.empty()) return Usage("no output file given");
  // Fonts of the formats need a GUI application; without a display it runs offscreen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // Created only after the arguments pass, so a usage error needs no display.
  QGuiApplication application(argc, argv);
  std::string error;
  if (!qp::gen::GenerateNotebook(QString::fromLocal8Bit(out.c_str()), options, &error)) {
    std::fprintf(stderr, "make-test-notebook: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
