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
constexpr int kToolTimeoutMs = 20000;

bool WriteFile(const QString& path, const QByteArray& bytes) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

QString XmlEscaped(const QString& text) { return text.toHtmlEscaped(); }

// Desktop entry string values escape backslashes (and line breaks).
QString DesktopValueEscaped(const QString& text) {
  QString out = text;
  out.replace('\\', "\\\\").replace('\n', "\\n").replace('\r', "\\r");
  return out;
}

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

TFileAssociation::TFileAssociation(QString dataHome) : FDataHome(std::move(dataHome)) {}

TFileAssociation TFileAssociation::ForCurrentUser() {
  return TFileAssociation(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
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

bool TFileAssociation::Register(const QString& programFile, const QString& iconPath) const {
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
  if (!WriteFile(MimePackagePath(), mime.toUtf8())) return false;
  if (!WriteFile(DesktopEntryPath(), desktop.toUtf8())) return false;
  RefreshDatabases(true);
  return true;
}

bool TFileAssociation::Unregister() const {
  bool ok = true;
  for (const QString& path : {MimePackagePath(), DesktopEntryPath()}) {
    if (QFileInfo::exists(path) && !QFile::remove(path)) ok = false;
  }
  RefreshDatabases(false);
  return ok;
}

bool TFileAssociation::IsPresent() const {
  QFile mime(MimePackagePath());
  QFile desktop(DesktopEntryPath());
  if (!mime.open(QIODevice::ReadOnly) || !desktop.open(QIODevice::ReadOnly)) return false;
  const QByteArray type = QByteArray("\"") + kVikMimeType + "\"";
  const QByteArray desktopType = QByteArray("MimeType=") + kVikMimeType + ";";
  return mime.readAll().contains(type) && desktop.readAll().contains(desktopType);
}

void TFileAssociation::RefreshDatabases(bool makeDefault) const {
  const QString mimeDir = QDir(FDataHome).filePath("mime");
  if (QFileInfo::exists(mimeDir + "/packages")) RunTool("update-mime-database", {mimeDir});
  const QString appsDir = QDir(FDataHome).filePath("applications");
  if (QFileInfo::exists(appsDir)) RunTool("update-desktop-database", {appsDir});
  if (makeDefault) RunTool("xdg-mime", {"default", kDesktopFileName, kVikMimeType});
}

}  // namespace qp
