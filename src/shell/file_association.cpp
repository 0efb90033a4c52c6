/*
 * Creates, checks and removes the per-user association of ".vik" files with the program. Register
 * composes a shared-mime-info package and a desktop entry and writes each one atomically with
 * WriteFile. It then runs the freedesktop helper tools, including `xdg-mime default`, which adds a
 * default-application line to mimeapps.list. Unregister deletes both files, strips the desktop
 * file's name from the type's lines in mimeapps.list and reruns the refresh without `xdg-mime`.
 * IsPresent looks inside both files rather than only checking that they exist. Every helper tool
 * runs synchronously, and a missing tool is skipped without an error.
 */
#include "shell/file_association.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace qp {

namespace {

constexpr char kMimePackageName[] = "vesk-quillpad.xml";
// Each helper tool may block the calling thread for up to 20 seconds before it is killed.
constexpr int kToolTimeoutMs = 20000;

// Writes `error` only when the caller passed one, and always returns false, so callers can write
// `return Fail(...)` or `ok = Fail(...)`.
bool Fail(QString* error, const QString& reason) {
  if (error) *error = reason;
  return false;
}

// The parent folder is created first. QSaveFile writes to a temporary file that only commit() puts
// in place, so any failure, including a short write, leaves the old file as it was.
bool WriteFile(const QString& path, const QByteArray& bytes, QString* error) {
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) return Fail(error, "cannot create the folder " + folder);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    return Fail(error, "cannot write " + path + ": " + reason);
  }
  return true;
}

QString XmlEscaped(const QString& text) { return text.toHtmlEscaped(); }

// Desktop entry string values escape backslashes (and line breaks).
QString DesktopValueEscaped(const QString& text) {
  // Backslashes are doubled before the line breaks are replaced; in the other order, the
  // backslashes of "\n" would be doubled too.
  QString out = text;
  out.replace('\\', "\\\\").replace('\n', "\\n").replace('\r', "\\r");
  return out;
}

// Finds the tool on PATH and returns quietly when it is absent. The tool's stderr is forwarded,
// its stdout is discarded, and its exit code is ignored. A tool that overruns the timeout is
// killed and then reaped.
void RunTool(const QString& tool, const QStringList& arguments) {
  const QString program = QStandardPaths::findExecutable(tool);
  if (program.isEmpty()) return;
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.start(program, arguments);
  if (process.waitForStarted() && !process.waitForFinished(kToolTimeoutMs)) {
    process.kill();
    process.waitForFinished();
  }
}

}  // namespace

TFileAssociation::TFileAssociation(QString dataHome, QString configHome)
    : FDataHome(std::move(dataHome)), FConfigHome(std::move(configHome)) {}

// QStandardPaths may give an empty config folder; MimeAppsListPath then returns an empty path, and
// mimeapps.list is left untouched.
TFileAssociation TFileAssociation::ForCurrentUser() {
  return TFileAssociation(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                          QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

QString TFileAssociation::MimeAppsListPath() const {
  return FConfigHome.isEmpty() ? QString() : QDir(FConfigHome).filePath("mimeapps.list");
}

QString TFileAssociation::MimePackagePath() const {
  return QDir(FDataHome).filePath(QString("mime/packages/") + kMimePackageName);
}

QString TFileAssociation::DesktopEntryPath() const {
  return QDir(FDataHome).filePath(QString("applications/") + kDesktopFileName);
}

QString TFileAssociation::ExecLine(const QString& programFile) {
  QString quoted;
  for (QChar c : programFile) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted.replace('%', "%%");
  return DesktopValueEscaped('"' + quoted + '"') + " %f";
}

bool TFileAssociation::Register(const QString& programFile, const QString& iconPath,
                                QString* error) const {
  // The package maps the single glob *.vik to the type; only the comment text needs XML escaping.
  const QString mime =
      QString(
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
          "  <mime-type type=\"%1\">\n"
          "    <comment>%2</comment>\n"
          "    <glob pattern=\"*.vik\"/>\n"
          "  </mime-type>\n"
          "</mime-info>\n")
          .arg(kVikMimeType, XmlEscaped(kVikTypeComment));
  // The MimeType list ends in ';', and IsPresent looks for exactly "MimeType=<type>;".
  QString desktop =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Vesk Quillpad\n"
      "Comment=Note keeper\n"
      "Exec=" +
      ExecLine(programFile) +
      "\n"
      "MimeType=" +
      QString(kVikMimeType) +
      ";\n"
      "Categories=Office;Utility;\n"
      "Terminal=false\n";
  if (!iconPath.isEmpty()) desktop += "Icon=" + DesktopValueEscaped(iconPath) + "\n";
  // If the desktop entry cannot be written, the package written just before stays in place, and no
  // database refresh runs.
  if (!WriteFile(MimePackagePath(), mime.toUtf8(), error)) return false;
  if (!WriteFile(DesktopEntryPath(), desktop.toUtf8(), error)) return false;
  // The refresh's outcome is not checked, so Register returns true even when none of the tools is
  // installed.
  RefreshDatabases(true);
  return true;
}

bool TFileAssociation::Unregister(QString* error) const {
  // Unregister keeps going after a failure so every removable piece is still removed; `error`
  // holds the last failure.
  bool ok = true;
  for (const QString& path : {MimePackagePath(), DesktopEntryPath()}) {
    QFile file(path);
    if (file.exists() && !file.remove())
      ok = Fail(error, "cannot remove " + path + ": " + file.errorString());
  }
  if (!RemoveMimeAppsEntries(error)) ok = false;
  // No `xdg-mime default` here, so no new default line is written back into mimeapps.list.
  RefreshDatabases(false);
  return ok;
}

// mimeapps.list is an ini-like file: "[Default Applications]" and "[Added Associations]" hold
// lines "type=a.desktop;b.desktop;". Our desktop file leaves every list of our type; a line left
// empty goes. Everything else of the file stays byte for byte.
bool TFileAssociation::RemoveMimeAppsEntries(QString* error) const {
  const QString path = MimeAppsListPath();
  if (path.isEmpty() || !QFileInfo::exists(path)) return true;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return Fail(error, "cannot read " + path + ": " + file.errorString());
  // Splitting on '\n' keeps a trailing empty element, so join() restores the final newline of the
  // file.
  const QList<QByteArray> lines = file.readAll().split('\n');
  file.close();
  const QByteArray key = QByteArray(kVikMimeType) + '=';
  QList<QByteArray> kept;
  bool changed = false;
  for (const QByteArray& line : lines) {
    // Any line that starts with the type's key matches, whichever section it is in; leading spaces
    // and a trailing '\r' are ignored.
    if (!line.trimmed().startsWith(key)) {
      kept << line;
      continue;
    }
    // Example: "<type>=other.desktop;<ours>;" splits into other.desktop, <ours> and an empty
    // entry, and is rewritten as "<type>=other.desktop;". A line naming only <ours> is dropped.
    QList<QByteArray> apps = line.trimmed().mid(key.size()).split(';');
    if (!apps.contains(QByteArray(kDesktopFileName))) {
      kept << line;
      continue;
    }
    apps.removeAll(QByteArray(kDesktopFileName));
    apps.removeAll(QByteArray());
    changed = true;
    if (!apps.isEmpty()) kept << key + apps.join(';') + ';';
  }
  // An unchanged file is not rewritten.
  if (!changed) return true;
  return WriteFile(path, kept.join('\n'), error);
}

bool TFileAssociation::IsPresent() const {
  QFile mime(MimePackagePath());
  QFile desktop(DesktopEntryPath());
  // Both files must open; a missing or unreadable one means absent.
  if (!mime.open(QIODevice::ReadOnly) || !desktop.open(QIODevice::ReadOnly)) return false;
  const QByteArray type = QByteArray("\"") + kVikMimeType + "\"";
  // This matches only when our type is the first entry of the MimeType list.
  const QByteArray desktopType = QByteArray("MimeType=") + kVikMimeType + ";";
  return mime.readAll().contains(type) && desktop.readAll().contains(desktopType);
}

// Each database is rebuilt only when its folder exists. The folders stay after Unregister, so the
// caches are rebuilt without our files.
void TFileAssociation::RefreshDatabases(bool makeDefault) const {
  const QString mimeDir = QDir(FDataHome).filePath("mime");
  if (QFileInfo::exists(mimeDir + "/packages")) RunTool("update-mime-database", {mimeDir});
  const QString appsDir = QDir(FDataHome).filePath("applications");
  if (QFileInfo::exists(appsDir)) RunTool("update-desktop-database", {appsDir});
  if (makeDefault) RunTool("xdg-mime", {"default", kDesktopFileName, kVikMimeType});
}

}  // namespace qp
