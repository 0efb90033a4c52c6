// Skins: the look of the whole program. A skin file "Skins/<file>.skn" is a UTF-8 Qt style sheet
// whose leading comment names the skin and gives its base Qt style, the body colour of its
// header element (used by the ruler) and palette colours by QPalette role; data/Skins/FORMAT.md
// describes it. The built-in skin "Default" is the desktop's own style and palette without a
// sheet. Files that cannot be read, are not UTF-8 or exceed 1 MiB are skipped. UI thread only.
#pragma once

#include <QColor>
#include <QList>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace qp {

inline constexpr char kDefaultSkin[] = "Default";
inline constexpr qint64 kMaxSkinFileBytes = 1024 * 1024;

struct TSkinInfo {
  QString Name;
  QString FilePath;
  QString StyleName = "Fusion";
  QColor Header;
  QList<std::pair<QPalette::ColorRole, QColor>> Colors;
  QString Sheet;  // with url() paths made absolute

  QPalette Palette(const QPalette& base) const;
};

// Reads one skin file; nullopt when it is skipped. A file without a Name takes its base name.
std::optional<TSkinInfo> ReadSkinFile(const QString& path);
// The same for the bytes of a skin file that lives at `path` (its name and url() folder).
std::optional<TSkinInfo> ParseSkin(const QByteArray& bytes, const QString& path);

class TSkins {
 public:
  // Lists "Default" and every readable "*.skn" of `programDir`/Skins (a later file with a name
  // already listed is skipped). Remembers the desktop's style and palette for "Default".
  explicit TSkins(const QString& programDir);

  QStringList SkinNames() const;
  // Applies skin `name`; an unknown name applies "Default". Returns the name applied.
  QString ApplySkin(const QString& name);
  QString Current() const { return FCurrent; }
  // The current skin's header colour; invalid under "Default".
  QColor HeaderColor() const;
  const TSkinInfo* Find(const QString& name) const;

 private:
  QList<TSkinInfo> FSkins;
  QString FDesktopStyle;
  QPalette FDesktopPalette;
  QString FCurrent = kDefaultSkin;
};

}  // namespace qp
