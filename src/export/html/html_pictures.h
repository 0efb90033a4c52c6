#pragma once
// Where the pictures of an imported HTML page come from. Qt's importer opens no file and no
// address itself: every picture and background address goes through the resolver, which takes
// it from the pictures already downloaded, from a local path (relative ones from the page's
// folder), or from a "data:" address. An http(s) picture becomes a placeholder of the size the
// page asked for (50 below 1) with a grey frame and "...", and is handed to the download
// queue once per place it appears; when it arrives ReplaceDownloadedPicture puts it in every
// place. A picture that cannot be read is the broken-picture placeholder, a red "X".
// Call from the document's thread.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTextDocument>
#include <functional>

namespace qp {

using TDownloadedImages = QHash<QString, QByteArray>;  // address or path -> picture bytes
using TQueueImageDownload = std::function<void(const QString& url, int width, int height)>;

struct THtmlPictureSource {
  QString BaseFolder;  // relative addresses; empty: none
  const TDownloadedImages* DownloadedImages = nullptr;
  TQueueImageDownload QueueImageDownload;  // none: remote pictures stay placeholders
  bool LocalFiles = true;                  // false: local paths give the red "X"
};

// The placeholder pictures as PNG bytes.
QByteArray PendingPicture(int width, int height);
QByteArray BrokenPicture(int width, int height);

// Gives every picture and background address of the document its bytes, renames "data:"
// pictures to short names, and calls the download queue for each remote picture.
void ResolvePictures(QTextDocument& document, const THtmlPictureSource& source,
                     QStringList* warnings);

// Every picture, table and table cell whose picture address equals url (without regard to
// case) gets the bytes; cells are searched through nested tables. Returns the number of
// places filled.
int ReplaceDownloadedPicture(QTextDocument& document, const QString& url, const QByteArray& bytes);

}  // namespace qp
