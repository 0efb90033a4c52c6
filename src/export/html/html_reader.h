#pragma once
// THtmlReader: an HTML page (a file, or HTML from the clipboard) into a document, over Qt's
// HTML import. The text is decoded by its byte order mark, else its meta charset, else as
// UTF-8 (UTF-16 clipboard text and the clipboard's fragment markers are understood). Markup is
// bounded first (html_sanitizer.h); pictures come only through the resolver of html_pictures.h,
// so Qt opens no file or address; style sheets named by the page are not loaded. The body's
// background colour becomes the page colour. Call from the thread that owns the result.

#include <QByteArray>

#include "export/html/html_pictures.h"
#include "export/read_result.h"

namespace qp {

struct THtmlReadOptions {
  THtmlPictureSource Pictures;
};

class THtmlReader {
 public:
  explicit THtmlReader(THtmlReadOptions options = {}) : FOptions(std::move(options)) {}

  TReadResult Read(const QByteArray& bytes) const;

  // The page's text as decoded, before any markup is read.
  static QString Decode(const QByteArray& bytes, QStringList* warnings = nullptr);

 private:
  THtmlReadOptions FOptions;
};

}  // namespace qp
