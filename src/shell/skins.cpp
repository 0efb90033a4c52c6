/*
 * Loads skin files into TSkinInfo records and applies one of them to the whole application.
 * ParseSkin decodes a file and reads the key: value lines of its leading comment into name, style,
 * header colour and palette roles. It keeps the whole text as the style sheet, with url() paths
 * made absolute. TSkins gathers the parsed files, and ApplySkin swaps style, palette and sheet,
 * falling back to the desktop look captured before the first change.
 */
#include "shell/skins.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStyle>
#include <QStyleFactory>

namespace qp {

namespace {

// "url(images/x.png)" -> "url(/program/Skins/images/x.png)"; absolute paths, resources and
// other schemes stay as they are.
QString AbsoluteUrls(const QString& sheet, const QDir& skinsDir) {
  // Group 1 captures an optional quote and \1 requires the same one to close, so url('a.png'),
  // url("a.png") and url(a.png) all match with the path in group 2.
  static const QRegularExpression kUrl(R"(url\(\s*(['"]?)([^'")]+)\1\s*\))");
  QString out;
  qsizetype last = 0;
  auto it = kUrl.globalMatch(sheet);
  while (it.hasNext()) {
    const auto m = it.next();
    QString path = m.captured(2).trimmed();
    // Example: with skins folder /program/Skins, "images/x.png" becomes
    // "/program/Skins/images/x.png"; paths starting with '/' or ':' and paths containing "://"
    // pass through unchanged.
    if (!path.startsWith('/') && !path.startsWith(':') && !path.contains(QLatin1String("://")))
      path = QDir::cleanPath(skinsDir.filePath(path));
    // Text between matches is copied as it stands, and each match is rewritten with double quotes
    // around the path.
    out += sheet.mid(last, m.capturedStart() - last) + "url(\"" + path + "\")";
    last = m.capturedEnd();
  }
  return out + sheet.mid(last);
}

std::optional<QPalette::ColorRole> RoleByName(const QString& name) {
  const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
  bool ok = false;
  // Role names must match QPalette's enum keys exactly, for example "Window" or "Highlight";
  // NoRole and NColorRoles are refused since neither names a colour slot.
  const int value = roles.keyToValue(name.toLatin1().constData(), &ok);
  if (!ok || value == QPalette::NoRole || value >= QPalette::NColorRoles) return std::nullopt;
  return QPalette::ColorRole(value);
}

}  // namespace

QPalette TSkinInfo::Palette(const QPalette& base) const {
  QPalette palette = base;
  for (const auto& [role, color] : Colors) palette.setColor(role, color);
  return palette;
}

std::optional<TSkinInfo> ReadSkinFile(const QString& path) {
  QFile file(path);
  // The size is checked before opening and again in ParseSkin on the bytes read; reading one byte
  // past the limit makes a file that grew in between fail as well.
  if (file.size() > kMaxSkinFileBytes || !file.open(QIODevice::ReadOnly)) return std::nullopt;
  return ParseSkin(file.read(kMaxSkinFileBytes + 1), path);
}

std::optional<TSkinInfo> ParseSkin(const QByteArray& bytes, const QString& path) {
  if (bytes.size() > kMaxSkinFileBytes) return std::nullopt;
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder.decode(bytes);
  // Invalid UTF-8 rejects the whole file rather than loading it with replacement characters.
  if (decoder.hasError()) return std::nullopt;
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);

  TSkinInfo skin;
  skin.FilePath = path;
  skin.Name = QFileInfo(path).completeBaseName();
  const QString trimmed = text.trimmed();
  if (trimmed.startsWith(QLatin1String("/*"))) {
    const qsizetype end = trimmed.indexOf(QLatin1String("*/"));
    const QString header = trimmed.mid(2, end < 0 ? -1 : end - 2);
    for (const QString& raw : header.split('\n')) {
      const QString line = raw.trimmed();
      const qsizetype colon = line.indexOf(':');
      // A result of 0 or less skips lines with no colon and lines that start with one, since
      // neither has a key.
      if (colon <= 0) continue;
      const QString key = line.left(colon).trimmed();
      const QString value = line.mid(colon + 1).trimmed();
      if (key.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0) {
        if (!value.isEmpty()) skin.Name = value;
      } else if (key.compare(QLatin1String("Style"), Qt::CaseInsensitive) == 0) {
        if (!value.isEmpty()) skin.StyleName = value;
      } else if (key.compare(QLatin1String("Header"), Qt::CaseInsensitive) == 0) {
        // A value that is not a colour leaves Header invalid, which HeaderColor then returns.
        skin.Header = QColor::fromString(value);
      } else if (const auto role = RoleByName(key)) {
        const QColor color = QColor::fromString(value);
        if (color.isValid()) skin.Colors.append({*role, color});
      }
    }
  }
  // The sheet is the whole text, header comment included, so the style sheet parser meets the
  // header as an ordinary comment.
  skin.Sheet = AbsoluteUrls(text, QFileInfo(path).absoluteDir());
  return skin;
}

namespace {

// The desktop's look as it was before the first skin changed it.
struct TDesktopLook {
  QString Style;
  QPalette Palette;
};
const TDesktopLook& DesktopLook() {
  // A function-local static is filled on the first call, which happens in the first TSkins
  // constructor before any ApplySkin, so every later TSkins also gets the untouched desktop look.
  static const TDesktopLook look{QApplication::style() ? QApplication::style()->name() : QString(),
                                 QApplication::palette()};
  return look;
}

}  // namespace

TSkins::TSkins(const QString& programDir)
    : FDesktopStyle(DesktopLook().Style), FDesktopPalette(DesktopLook().Palette) {
  const QDir dir(QDir(programDir).filePath("Skins"));
  const QStringList files = dir.entryList({"*.skn"}, QDir::Files | QDir::Readable, QDir::Name);
  for (const QString& name : files) {
    auto skin = ReadSkinFile(dir.filePath(name));
    // Files named "Default" in any case are skipped so the built-in entry cannot be shadowed, and
    // Find on the list built so far drops duplicates; with a.skn and b.skn both named "Dark", only
    // a.skn is kept because entryList sorts by name.
    if (!skin || skin->Name.compare(kDefaultSkin, Qt::CaseInsensitive) == 0 || Find(skin->Name))
      continue;
    FSkins << *skin;
  }
}

QStringList TSkins::SkinNames() const {
  QStringList names{kDefaultSkin};
  for (const TSkinInfo& s : FSkins) names << s.Name;
  return names;
}

const TSkinInfo* TSkins::Find(const QString& name) const {
  for (const TSkinInfo& s : FSkins)
    if (s.Name.compare(name, Qt::CaseInsensitive) == 0) return &s;
  return nullptr;
}

QString TSkins::ApplySkin(const QString& name) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // Without a QApplication, for example under a bare QCoreApplication, nothing changes and the
  // current name is returned.
  if (!app) return FCurrent;
  const TSkinInfo* skin = Find(name);
  const QString styleName = skin ? skin->StyleName : FDesktopStyle;
  QStyle* style = QStyleFactory::create(styleName);
  // A skin whose style cannot be created falls back to Fusion; for Default a desktop style that
  // cannot be created leaves the present style in place.
  if (!style && skin) style = QStyleFactory::create("Fusion");
  // The old sheet is removed first, so switching to Default leaves no sheet, and a skin's own
  // sheet is set only after its style and palette.
  app->setStyleSheet(QString());
  if (style) QApplication::setStyle(style);
  // Skin colours are laid over the saved desktop palette, not the current one, so roles a skin
  // leaves out take the desktop's colours again.
  QApplication::setPalette(skin ? skin->Palette(FDesktopPalette) : FDesktopPalette);
  if (skin) app->setStyleSheet(skin->Sheet);
  FCurrent = skin ? skin->Name : QString(kDefaultSkin);
  return FCurrent;
}

QColor TSkins::HeaderColor() const {
  const TSkinInfo* skin = Find(FCurrent);
  return skin ? skin->Header : QColor();
}

}  // namespace qp
