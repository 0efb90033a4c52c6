/*
 * Brings a document read from another format within what the note stream can store, and rejects it
 * when it still cannot be stored. CheckInputSize runs before parsing. FinishRead runs afterwards:
 * AnyFormatToFix scans copies of all formats, and only if one needs a change does ClampDocument
 * walk blocks, fragments, lists, frames and cells to apply the same fixes. FinishRead then encodes
 * and decodes the result as a test; on failure it drops the document and sets Error. Link targets
 * lose CR and LF and numbers are clamped, but only clamping produces a warning.
 */
#include "export/common/read_limits.h"

#include <QPen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <algorithm>
#include <cmath>

#include "document/byte_io.h"
#include "document/document_stream.h"
#include "document/stream_codec.h"
#include "document/stream_format.h"
#include "export/common/link_target.h"

namespace qp {

namespace {

using stream::kMaxCoordinate;

double Clamp(double value) {
  // NaN and infinities become 0, and finite values are limited to ±kMaxCoordinate; for example,
  // 1e12 becomes kMaxCoordinate.
  if (!std::isfinite(value)) return 0;
  return std::clamp(value, -kMaxCoordinate, kMaxCoordinate);
}

QTextLength ClampLength(const QTextLength& length) {
  return QTextLength(length.type(), Clamp(length.rawValue()));
}

// Link targets lose CR and LF; true when the target changed.
bool EncodeLinkTarget(QTextFormat& format) {
  if (!format.hasProperty(QTextFormat::AnchorHref)) return false;
  const QString href = format.stringProperty(QTextFormat::AnchorHref);
  const QString encoded = EncodeTarget(href);
  if (encoded == href) return false;
  format.setProperty(QTextFormat::AnchorHref, encoded);
  return true;
}

// Brings every value of the format into the range the stream keeps; true when it changed.
bool ClampValues(QTextFormat& format) {
  bool changed = false;
  // The loop runs over a copy of the property map, so setProperty inside the loop does not disturb
  // the iteration.
  const QMap<int, QVariant> properties = format.properties();
  for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
    const QVariant& value = it.value();
    QVariant fixed;
    switch (value.userType()) {
      case QMetaType::Double:
      case QMetaType::Float: {
        const double v = value.toDouble();
        if (Clamp(v) != v) fixed = Clamp(v);
        break;
      }
      case QMetaType::QPen: {
        QPen pen = value.value<QPen>();
        if (Clamp(pen.widthF()) != pen.widthF()) {
          // A width clamped to -kMaxCoordinate, as from -1e12, or a NaN turned into 0, ends up at
          // 0, because the result is never allowed below zero.
          pen.setWidthF(std::max(0.0, Clamp(pen.widthF())));
          fixed = pen;
        }
        break;
      }
      // Only QTextLength items and tab stops inside a list are checked; any other item is left as
      // it is.
      case QMetaType::QVariantList: {
        QVariantList list = value.toList();
        bool listChanged = false;
        for (QVariant& item : list) {
          if (item.userType() == qMetaTypeId<QTextLength>()) {
            const QTextLength length = item.value<QTextLength>();
            if (Clamp(length.rawValue()) != length.rawValue()) {
              item = QVariant::fromValue(ClampLength(length));
              listChanged = true;
            }
          } else if (item.userType() == qMetaTypeId<QTextOption::Tab>()) {
            QTextOption::Tab tab = item.value<QTextOption::Tab>();
            if (Clamp(tab.position) != tab.position) {
              tab.position = Clamp(tab.position);
              item = QVariant::fromValue(tab);
              listChanged = true;
            }
          }
        }
        if (listChanged) fixed = list;
        break;
      }
      default:
        if (value.userType() == qMetaTypeId<QTextLength>()) {
          const QTextLength length = value.value<QTextLength>();
          if (Clamp(length.rawValue()) != length.rawValue())
            fixed = QVariant::fromValue(ClampLength(length));
        }
        break;
    }
    if (fixed.isValid()) {
      format.setProperty(it.key(), fixed);
      changed = true;
    }
  }
  // This tighter check runs after the generic double clamp above. A NaN size was already turned
  // into 0 there, and 0 or a negative size fails the test and is removed. A size above
  // kMaxFontPointSize is cut down to it.
  if (format.hasProperty(QTextFormat::FontPointSize)) {
    const double size = format.doubleProperty(QTextFormat::FontPointSize);
    if (!(size > 0 && size <= stream::kMaxFontPointSize)) {
      if (size > 0)
        format.setProperty(QTextFormat::FontPointSize, stream::kMaxFontPointSize);
      else
        format.clearProperty(QTextFormat::FontPointSize);
      changed = true;
    }
  }
  if (format.hasProperty(QTextFormat::FontPixelSize)) {
    const int size = format.intProperty(QTextFormat::FontPixelSize);
    if (size <= 0 || size > stream::kMaxFontPixelSize) {
      if (size > 0)
        format.setProperty(QTextFormat::FontPixelSize, stream::kMaxFontPixelSize);
      else
        format.clearProperty(QTextFormat::FontPixelSize);
      changed = true;
    }
  }
  // Indents outside ±1000 are clamped; for example, 5000 becomes 1000 and -2000 becomes -1000.
  for (const int id : {int(QTextFormat::BlockIndent), int(QTextFormat::ListIndent)}) {
    if (!format.hasProperty(id)) continue;
    const int indent = format.intProperty(id);
    if (indent < -1000 || indent > 1000) {
      format.setProperty(id, std::clamp(indent, -1000, 1000));
      changed = true;
    }
  }
  return changed;
}

bool ClampFormat(QTextFormat& format) {
  const bool target = EncodeLinkTarget(format);
  // ClampValues stands on the left of ||, so it always runs; the link target was already encoded
  // on the line before.
  return ClampValues(format) || target;
}

// Whether some format needs a change, and whether a value had to be clamped (a loss).
bool AnyFormatToFix(const QTextDocument& document, bool* clamped) {
  bool fix = false;
  // The loop works on copies of the formats, so the document itself is not changed here.
  for (QTextFormat format : document.allFormats()) {
    if (EncodeLinkTarget(format)) fix = true;
    // Only value clamping counts as a loss. A link target that merely lost CR or LF needs a fix
    // but no warning.
    if (ClampValues(format)) fix = *clamped = true;
  }
  return fix;
}

void ClampFrames(QTextFrame* frame) {
  QTextFrameFormat format = frame->frameFormat();
  if (ClampFormat(format)) frame->setFrameFormat(format);
  if (auto* table = qobject_cast<QTextTable*>(frame)) {
    for (int row = 0; row < table->rows(); ++row)
      for (int column = 0; column < table->columns(); ++column) {
        QTextTableCell cell = table->cellAt(row, column);
        // Merged cells are visited once, at their top-left grid position.
        if (cell.row() != row || cell.column() != column) continue;
        QTextCharFormat cellFormat = cell.format();
        if (ClampFormat(cellFormat)) cell.setFormat(cellFormat);
      }
  }
  for (QTextFrame* child : frame->childFrames()) ClampFrames(child);
}

void ClampDocument(QTextDocument& document) {
  QTextCursor cursor(&document);
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    QTextBlockFormat blockFormat = block.blockFormat();
    cursor.setPosition(block.position());
    if (ClampFormat(blockFormat)) cursor.setBlockFormat(blockFormat);
    QTextCharFormat blockChar = block.charFormat();
    if (ClampFormat(blockChar)) cursor.setBlockCharFormat(blockChar);
    if (QTextList* list = block.textList()) {
      QTextListFormat listFormat = list->format();
      // A list shared by several blocks is fixed at its first block. At later blocks ClampFormat
      // finds nothing to change and setFormat is skipped.
      if (ClampFormat(listFormat)) list->setFormat(listFormat);
    }
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      QTextCharFormat charFormat = fragment.charFormat();
      // Fragments whose format needs no change are skipped without moving the cursor.
      if (!ClampFormat(charFormat)) continue;
      cursor.setPosition(fragment.position());
      cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
      cursor.setCharFormat(charFormat);
    }
  }
  // Frames, tables and cells carry their own formats, which are reached only through the frame
  // tree.
  ClampFrames(document.rootFrame());
}

}  // namespace

bool CheckInputSize(const QByteArray& bytes, TReadResult& result) {
  // Input exactly at the limit is still accepted.
  if (bytes.size() <= kMaxReadInputBytes) return true;
  result.Error = QStringLiteral("The file is larger than 256 MiB and cannot be read.");
  return false;
}

void FinishRead(TReadResult& result) {
  if (!result.Document) return;
  QTextDocument& document = *result.Document;
  bool clamped = false;
  // The full walk runs only when the scan found something, so a document already in range is left
  // untouched.
  if (AnyFormatToFix(document, &clamped)) {
    ClampDocument(document);
    if (clamped)
      result.Warnings.append(QStringLiteral("Sizes beyond what a note can hold were reduced."));
  }
  // Clearing the undo history and the modified flag keeps the clamping edits out of undo and
  // leaves the document marked as unmodified.
  document.clearUndoRedoStacks();
  document.setModified(false);
  try {
    // The document is saved and decoded again only as a test, and the decoded model is discarded.
    // A stream error or an allocation failure in either step replaces the document with an Error.
    stream::DecodeModel(TDocumentStream::Save(document));
  } catch (const stream::TStreamError& error) {
    result.Document.reset();
    result.Error = QStringLiteral("The document cannot be kept in a note: %1.")
                       .arg(QString::fromUtf8(error.what()));
  } catch (const std::bad_alloc&) {
    result.Document.reset();
    result.Error = QStringLiteral("The document is too large to read.");
  }
}

}  // namespace qp
