#pragma once
// THtmlWriter: one document as an HTML 4.01 page in UTF-8 (meta charset), with its title, named
// anchors for bookmarks, links through the link-writing hook, lists, tables with spans and
// nesting, horizontal lines, page breaks, the page colour and background picture.
// Style modes: an embedded sheet with one class per used look ("HTML File"), tags and
// attributes only ("HTML - Simplified"), or classes of a sheet shared by many pages.
// Pictures go to a sink that stores them and says how the page refers to them; JPEG, PNG and
// GIF are kept, other kinds are drawn and written as JPEG. Call from the document's thread.

#include <QByteArray>
#include <QString>
#include <QTextDocument>
#include <functional>

#include "export/common/picture_kind.h"
#include "export/html/html_style_sheet.h"
#include "export/link_writer.h"

namespace qp {

enum class THtmlStyleMode { Embedded, Simplified, External };

struct THtmlPicture {
  int Number = 0;        // 1, 2, ... in order of first use on the page
  QString ResourceName;  // the picture's name in the document
  QByteArray Bytes;      // as written: kept bytes or the JPEG drawn from them
  TPictureKind Kind = TPictureKind::Unknown;
  QString Extension;  // of Kind
};

// Stores one picture and returns the address the page uses for it. An empty result leaves the
// picture out; Error() of the writer then says why when the sink set one.
using THtmlPictureSink = std::function<QString(const THtmlPicture& picture, QString* error)>;

struct THtmlWriteOptions {
  QString Title;
  THtmlStyleMode StyleMode = THtmlStyleMode::Embedded;
  THtmlStyleSheet* SharedSheet = nullptr;               // External mode: the shared sheet
  QString SheetAddress = QStringLiteral("styles.css");  // External mode: its address
  TLinkWriter LinkWriter;
  THtmlPictureSink PictureSink;  // none: pictures are left out
  // Picture kinds written as they are; others are drawn and written as JPEG.
  std::function<bool(TPictureKind)> KeepKind;
};

class THtmlWriter {
 public:
  explicit THtmlWriter(THtmlWriteOptions options);

  // The page as UTF-8; empty with Error() set when a picture sink failed.
  QByteArray Write(const QTextDocument& document);
  const QString& Error() const { return FError; }

 private:
  THtmlWriteOptions FOptions;
  QString FError;
};

// Writes pictures as files: "<folder>/<prefix><N>.<ext>" (the folder is made when missing or
// reused), referred to by "<addressPrefix><N>.<ext>".
class THtmlPictureFiles {
 public:
  THtmlPictureFiles(QString folder, QString filePrefix, QString addressPrefix);
  QString operator()(const THtmlPicture& picture, QString* error) const;

 private:
  QString FFolder, FFilePrefix, FAddressPrefix;
};

// The default picture files of a page file "dir/name.htm": folder "dir/name_files", files
// "image<N>.<ext>", addresses "name_files/image<N>.<ext>".
THtmlPictureFiles DefaultPictureFiles(const QString& pagePath);

}  // namespace qp
