/*
 * Gives every picture address in an imported document its image bytes as a document resource.
 * ResolvePictures resolves each distinct address once through TResolver, which tries downloaded
 * bytes, then remote placeholders, data addresses and local files. It also renames data addresses
 * to short names and queues remote ones for download. When bytes arrive, ReplaceDownloadedPicture
 * swaps them in and forces a relayout.
 */
#include "export/html/html_pictures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>
#include <vector>

#include "export/common/picture_kind.h"
#include "export/common/picture_uses.h"

namespace qp {

namespace {

constexpr qint64 kMaxPictureFile = 64LL * 1024 * 1024;
constexpr int kMaxPlaceholderSide = 4000;

QByteArray Placeholder(int width, int height, const QString& text, const QColor& color) {
  // A side below 1 becomes 50 and one above kMaxPlaceholderSide is clipped, so 0 by 6000 gives 50
  // by 4000.
  width = width < 1 ? 50 : std::min(width, kMaxPlaceholderSide);
  height = height < 1 ? 50 : std::min(height, kMaxPlaceholderSide);
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setPen(QColor(128, 128, 128));
    painter.drawRect(0, 0, width - 1, height - 1);
    QFont font(QStringLiteral("Comic Sans MS"));
    // Text is a third of the shorter side, at least 8 pixels: 50 by 50 gives 16, 20 by 20 gives 8.
    font.setPixelSize(std::max(8, std::min(width, height) / 3));
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(0, 0, width, height), Qt::AlignCenter, text);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

bool IsRemote(const QString& address) {
  return address.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
         address.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
}

bool Readable(const QByteArray& bytes) {
  const TPictureKind kind = DetectPictureKind(bytes);
  // WMF and EMF pass by kind alone; any other known kind also needs a non-empty size from
  // PictureSize.
  if (kind == TPictureKind::Wmf || kind == TPictureKind::Emf) return true;
  return kind != TPictureKind::Unknown && !PictureSize(bytes).isEmpty();
}

QByteArray DecodeDataAddress(const QString& address) {
  const qsizetype comma = address.indexOf(QLatin1Char(','));
  // Without a comma there is no payload; the empty result fails Readable and becomes the broken
  // picture.
  if (comma < 0) return {};
  const QString header = address.left(comma);
  const QByteArray payload = address.mid(comma + 1).toLatin1();
  if (header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)) {
    auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    // When the strict decode fails, whitespace is stripped and the lenient default decode is
    // tried.
    if (!decoded) decoded = QByteArray::fromBase64Encoding(payload.simplified().replace(' ', ""));
    return decoded ? *decoded : QByteArray();
  }
  return QByteArray::fromPercentEncoding(payload);
}

class TResolver {
 public:
  TResolver(const THtmlPictureSource& source, QStringList* warnings)
      : FSource(source), FWarnings(warnings) {}

  // The bytes for an address at the given size; remote ones are placeholders.
  QByteArray Resolve(const QString& address, int width, int height) {
    // Downloaded bytes win for any address, local or remote, but only when readable.
    if (FSource.DownloadedImages) {
      auto it = FSource.DownloadedImages->constFind(address);
      if (it != FSource.DownloadedImages->constEnd() && Readable(it.value())) return it.value();
    }
    if (IsRemote(address)) return PendingPicture(width, height);
    QByteArray bytes;
    if (address.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
      bytes = DecodeDataAddress(address);
    } else {
      bytes = ReadLocal(address);
    }
    if (Readable(bytes)) return bytes;
    Warn(QStringLiteral("A picture could not be read and shows as a red X."));
    return BrokenPicture(width, height);
  }

 private:
  QByteArray ReadLocal(const QString& address) {
    if (!FSource.LocalFiles) return {};
    QString path;
    const QUrl url(address);
    // Accepts a file: URL, an absolute path, or, when the address has no scheme and BaseFolder is
    // set, a percent-decoded relative path: "img/a%20b.png" under "/p" gives "/p/img/a b.png".
    if (url.isLocalFile())
      path = url.toLocalFile();
    else if (QDir::isAbsolutePath(address))
      path = address;
    else if (url.scheme().isEmpty() && !FSource.BaseFolder.isEmpty())
      path = QDir(FSource.BaseFolder).filePath(QUrl::fromPercentEncoding(address.toUtf8()));
    if (path.isEmpty()) return {};
    QFile file(path);
    // The size is checked before opening and the read is capped as well, so at most
    // kMaxPictureFile bytes come back.
    if (!QFileInfo(path).isFile() || file.size() > kMaxPictureFile ||
        !file.open(QIODevice::ReadOnly))
      return {};
    return file.read(kMaxPictureFile);
  }

  void Warn(const QString& text) {
    // Each text is kept once, so many broken pictures give one warning.
    if (FWarnings && !FWarnings->contains(text)) FWarnings->append(text);
  }

  const THtmlPictureSource& FSource;
  QStringList* FWarnings;
};

}  // namespace

QByteArray PendingPicture(int width, int height) {
  return Placeholder(width, height, QStringLiteral("..."), QColor(128, 128, 128));
}

QByteArray BrokenPicture(int width, int height) {
  return Placeholder(width, height, QStringLiteral("X"), Qt::red);
}

void ResolvePictures(QTextDocument& document, const THtmlPictureSource& source,
                     QStringList* warnings) {
  TResolver resolver(source, warnings);
  QHash<QString, QString> names;  // address -> resource name
  int dataCount = 0;
  const std::vector<TPictureUse> uses = CollectPictureUses(document);
  QSet<QString> taken;
  // Every current name is reserved first, so a generated data-imageN never collides with an
  // address in the document.
  for (const TPictureUse& use : uses) taken.insert(use.Name);
  for (const TPictureUse& use : uses) {
    const QString& address = use.Name;
    const bool image = use.Kind == TPictureUse::TKind::Image;
    // Only image uses carry a size; others pass 0, which Placeholder turns into 50.
    const int width = image ? qRound(use.Format.width()) : 0;
    const int height = image ? qRound(use.Format.height()) : 0;
    // Repeated uses of one address are resolved once and share one name.
    if (!names.contains(address)) {
      QString name = address;
      if (address.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) do
          name = QStringLiteral("data-image%1").arg(++dataCount);
        while (taken.contains(name));
      document.addResource(QTextDocument::ImageResource, QUrl(name),
                           resolver.Resolve(address, width, height));
      names.insert(address, name);
    }
    // Called for every remote use not yet downloaded, so an address appearing twice is queued
    // twice.
    if (IsRemote(address) && source.QueueImageDownload &&
        !(source.DownloadedImages && source.DownloadedImages->contains(address)))
      source.QueueImageDownload(address, width, height);
    const QString name = names.value(address);
    if (name != address) RenamePictureUse(document, use, name);
  }
}

int ReplaceDownloadedPicture(QTextDocument& document, const QString& url, const QByteArray& bytes) {
  int places = 0;
  QStringList filled;
  for (const TPictureUse& use : CollectPictureUses(document)) {
    // Matching ignores case, but filled compares exactly, so each spelling that differs in case
    // gets its own resource.
    if (use.Name.compare(url, Qt::CaseInsensitive) != 0) continue;
    ++places;
    if (filled.contains(use.Name)) continue;
    document.addResource(QTextDocument::ImageResource, QUrl(use.Name), bytes);
    filled.append(use.Name);
  }
  // The whole document is marked dirty so layout picks up the new pictures; nothing is marked when
  // no place matched.
  if (places > 0) document.markContentsDirty(0, document.characterCount());
  return places;
}

}  // namespace qp
