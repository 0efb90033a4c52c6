// The main window's rich-text editor (`RichViewEdit1`): a QTextEdit that loads and saves the
// native document stream and offers what the section code needs from it: the modified flag,
// the defaults for an empty document, the linear caret position, the vertical scroll position
// in pixels, the read-only switch and the caret's line and column. GUI thread only.
#pragma once

#include <QByteArray>
#include <QTextEdit>

#include "document/document_facts.h"
#include "document/document_stream.h"
#include "editing/editor_defaults.h"

namespace qp {

class TRichViewEdit : public QTextEdit {
  Q_OBJECT

 public:
  explicit TRichViewEdit(QWidget* parent = nullptr);

  // Replaces the document; the modified flag is cleared. On failure nothing changes.
  TStreamLoadResult LoadFromStream(const QByteArray& bytes);
  // Raises stream::TStreamError for a document the stream could not load again (tables nested
  // deeper than it holds); the caller keeps the document open and tells the user.
  QByteArray SaveToStream() const;

  bool Modified() const;
  void SetModified(bool modified);

  // Empties the editor and gives it one text style and one paragraph style from defaults,
  // the page colour, no background picture, 3-pixel margins and wrapping at the window.
  void ResetEditorToDefaults(const TEditorDefaults& defaults);

  // The caret as QTextCursor::position(): characters from the start of the document, table
  // cells at any depth included. Setting it keeps the scroll position.
  int CaretPosition() const;
  void SetCaretPosition(int position);

  int VerticalScroll() const;
  void SetVerticalScroll(int pixels);

  bool ReadOnlyMode() const { return isReadOnly(); }
  void SetReadOnlyMode(bool on) { setReadOnly(on); }

  // Line and column of the caret and the line count, through table cells.
  TLinePosition CurrentLine() const;

  // Empties the document and its undo history.
  void Clear();

  // Rebuilds the document with only the formats it uses; keeps caret, scroll and the
  // modified flag.
  void DeleteUnusedStyles();

  // Paints the page in the document's page colour (white when it has none) and the text in the
  // default text colour, whatever the program's palette says: documents keep their colours
  // under every skin.
  void ShowPageColor();

 protected:
  // Pictures come only from the document itself, never from files named by it.
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  void FinishLayout();

  QColor FTextColor = Qt::black;
};

}  // namespace qp
