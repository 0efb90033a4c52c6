/*
 * Converts one document between formats for the convert command. Every option value is checked
 * against the encoding table, the code-page list and the format table before any file is opened,
 * so wrong usage ends with exit 2 and no output. The input is then read whole and its format is
 * detected unless --from names it. The format's Reader parses it, and the output format's Writer
 * writes the resulting document.
 */
#include "cli_convert.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <map>
#include <memory>

#include "cli_options.h"
#include "export/common/read_limits.h"
#include "export/format_table.h"
#include "export/text/code_pages.h"

namespace qp::cli {

// Returns null when an application object already exists, so an existing application is used and
// nothing is destroyed when the result goes out of scope.
std::unique_ptr<QGuiApplication> EnsureGuiApplication() {
  if (QCoreApplication::instance()) return nullptr;
  // The offscreen platform is chosen only when no platform is named and neither an X11 nor a
  // Wayland display is set; a user's QT_QPA_PLATFORM is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // Static because QGuiApplication keeps references to argc and argv, which must outlive the
  // returned application.
  static int argc = 1;
  static char name[] = "quillpad-cli";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}

namespace {

const char kConvertUsage[] =
    "usage: quillpad-cli convert IN OUT [--from F] [--to F] [--encoding E] [--code-page N]\n"
    "Formats: rtf, docx, html, html-simple, mht, txt, xml, pdf, native.\n"
    "Encodings of text: ansi, unicode, utf8, oem, auto (reading only). Code pages: 437, 866, 1251, "
    "1252.\n";

int Usage(std::ostream& err, const std::string& problem) {
  err << "quillpad-cli convert: " << problem << "\n" << kConvertUsage;
  return kExitUsage;
}

std::string Text(const QString& text) { return text.toStdString(); }

}  // namespace

int Convert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> files;
  std::map<std::string, std::string> options;
  // Index 0 is the command word. An option takes the next token as its value even if it starts
  // with "--", and a bare "--" gives an empty name, refused as unknown.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) == 0) {
      const std::string name = arg.substr(2);
      if (name != "from" && name != "to" && name != "encoding" && name != "code-page")
        return Usage(err, "unknown option '" + arg + "'");
      if (i + 1 >= args.size()) return Usage(err, "option '" + arg + "' needs a value");
      if (options.count(name)) return Usage(err, "option '" + arg + "' given twice");
      options[name] = args[++i];
    } else {
      files.push_back(arg);
    }
  }
  // Positional arguments may come before, between or after options; exactly two must remain.
  if (files.size() != 2) return Usage(err, "give one input and one output file");
  const QString inPath = QString::fromStdString(files[0]);
  const QString outPath = QString::fromStdString(files[1]);

  qp::TFormatOptions formatOptions;
  if (auto it = options.find("encoding"); it != options.end()) {
    static const std::map<std::string, qp::TTextEncoding> kEncodings = {
        {"ansi", qp::TTextEncoding::Ansi},
        {"unicode", qp::TTextEncoding::Unicode},
        {"utf8", qp::TTextEncoding::Utf8},
        {"oem", qp::TTextEncoding::Oem},
        {"auto", qp::TTextEncoding::Auto}};
    const auto found = kEncodings.find(it->second);
    if (found == kEncodings.end()) return Usage(err, "unknown encoding '" + it->second + "'");
    formatOptions.Encoding = found->second;
  }
  if (auto it = options.find("code-page"); it != options.end()) {
    // ParseNumber rejects signs, spaces and trailing text such as "1251x"; a number that parses is
    // still refused unless IsKnownCodePage accepts it.
    const auto number = ParseNumber(it->second, 1, 65535);
    if (!number || !qp::IsKnownCodePage(static_cast<int>(*number)))
      return Usage(err, "unknown code page '" + it->second + "'");
    formatOptions.CodePage = static_cast<int>(*number);
  }
  const qp::TDocumentFormat* from = nullptr;
  if (auto it = options.find("from"); it != options.end()) {
    from = qp::FindFormat(QString::fromStdString(it->second));
    if (!from) return Usage(err, "unknown format '" + it->second + "'");
  }
  const qp::TDocumentFormat* to = nullptr;
  if (auto it = options.find("to"); it != options.end()) {
    to = qp::FindFormat(QString::fromStdString(it->second));
    if (!to) return Usage(err, "unknown format '" + it->second + "'");
  } else {
    to = qp::FormatForPath(outPath);
    if (!to)
      return Usage(err, "the output format cannot be told from '" + files[1] + "'; give --to");
  }

  // Held until Convert returns, so an application made here lives through both reading and
  // writing.
  const auto application = EnsureGuiApplication();
  QFile input(inPath);
  if (!input.open(QIODevice::ReadOnly)) {
    err << "quillpad-cli convert: cannot read " << files[0] << ": " << Text(input.errorString())
        << "\n";
    return kExitFailure;
  }
  // Checked on the file's size before readAll, so an oversized input is never loaded.
  if (input.size() > qp::kMaxReadInputBytes) {
    err << "quillpad-cli convert: " << files[0] << " is larger than 256 MiB and cannot be read.\n";
    return kExitFailure;
  }
  const QByteArray bytes = input.readAll();
  // Detection sees only the first 4096 bytes and the path.
  if (!from) from = qp::DetectFormat(bytes.left(4096), inPath);
  if (!from) {
    err << "quillpad-cli convert: the format of " << files[0] << " is not known; give --from\n";
    return kExitFailure;
  }
  if (!from->Reader) {
    err << "quillpad-cli convert: "
        << (from->Unavailable.isEmpty() ? "the " + Text(from->Name) + " format cannot be read."
                                        : Text(from->Unavailable))
        << "\n";
    return kExitFailure;
  }
  if (!to->Writer) {
    err << "quillpad-cli convert: "
        << (to->Unavailable.isEmpty() ? "the " + Text(to->Name) + " format cannot be written."
                                      : Text(to->Unavailable))
        << "\n";
    return kExitFailure;
  }
  // For /a/b/notes.v1.rtf the reader gets the folder /a/b and the title notes.v1, since
  // completeBaseName drops only the last extension.
  formatOptions.BaseFolder = QFileInfo(inPath).absolutePath();
  formatOptions.Title = QFileInfo(inPath).completeBaseName();

  const qp::TReadResult read = from->Reader(bytes, formatOptions);
  if (!read.Ok()) {
    err << "quillpad-cli convert: " << files[0] << ": " << Text(read.Error) << "\n";
    return kExitFailure;
  }
  // An empty string means the write succeeded; otherwise it is the error text.
  const QString written = to->Writer(*read.Document, outPath, formatOptions);
  if (!written.isEmpty()) {
    err << "quillpad-cli convert: " << Text(written) << "\n";
    return kExitFailure;
  }
  for (const QString& warning : read.Warnings) err << "warning: " << Text(warning) << "\n";
  // Exit 1 here even though the output was written, so that a lossy conversion is never reported
  // as success.
  if (read.Partial || !read.Warnings.isEmpty()) {
    err << "quillpad-cli convert: " << files[0] << " was not read whole; " << files[1]
        << " holds what was read.\n";
    return kExitFailure;
  }
  out << Text(from->Name) << " -> " << Text(to->Name) << ": " << files[1] << "\n";
  return kExitOk;
}

}  // namespace qp::cli
