/*
 * Wraps a QTextEdit around the native document stream. Loading and resetting both end with the
 * page colour painted, the undo history emptied and the modified flag cleared, so a freshly shown
 * document never counts as edited. Caret and scroll are handled separately so that each can be
 * restored without disturbing the other.
 */
#include "editing/rich_view_edit.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextCursor>

#include "document/document_page.h"

namespace qp {

TRichViewEdit::TRichViewEdit(QWidget* parent) : QTextEdit(parent) {
  setObjectName(QStringLiteral("RichViewEdit1"));
  setLineWrapMode(QTextEdit::WidgetWidth);
}

TStreamLoadResult TRichViewEdit::LoadFromStream(const QByteArray& bytes) {
  // On a failed load the caret, undo history and modified flag are left untouched.
  const TStreamLoadResult result = TDocumentStream::Load(bytes, *document());
  if (!result.Ok) return result;
  ShowPageColor();
  moveCursor(QTextCursor::Start);
  document()->clearUndoRedoStacks();
  SetModified(false);
  return result;
}

QByteArray TRichViewEdit::SaveToStream() const { return TDocumentStream::Save(*document()); }

bool TRichViewEdit::Modified() const { return document()->isModified(); }

void TRichViewEdit::SetModified(bool modified) { document()->setModified(modified); }

void TRichViewEdit::ResetEditorToDefaults(const TEditorDefaults& defaults) {
  Clear();
  QTextDocument& doc = *document();
  QFont font(defaults.FontName);
  // A size of zero or less falls back to 10 points.
  font.setPointSizeF(defaults.FontSize > 0 ? defaults.FontSize : 10);
  doc.setDefaultFont(font);
  SetBackgroundPicture(doc, QByteArray(), TBackgroundPlacement::None);
  SetPageColor(doc, defaults.PageColor);
  SetTextMargins(doc, 3);
  setLineWrapMode(QTextEdit::WidgetWidth);
  FTextColor = defaults.TextColor;
  ShowPageColor();

  QTextBlockFormat paragraph;
  QTextCursor cursor(&doc);
  cursor.setBlockFormat(paragraph);
  QTextCharFormat style;
  style.setFontFamilies({defaults.FontName});
  style.setFontPointSize(font.pointSizeF());
  style.setForeground(defaults.TextColor);
  // The empty document has one block; setting its character format and the current format makes
  // typed text start in the default font, size and colour.
  cursor.setBlockCharFormat(style);
  setTextCursor(cursor);
  setCurrentCharFormat(style);
  // Cleared last so the formatting steps above neither count as an edit nor can be undone.
  doc.clearUndoRedoStacks();
  SetModified(false);
}

int TRichViewEdit::CaretPosition() const { return textCursor().position(); }

void TRichViewEdit::SetCaretPosition(int position) {
  // Read before the cursor moves and put back after, so placing the caret does not move the view.
  const int scroll = VerticalScroll();
  QTextCursor cursor(document());
  // A document of 5 characters has characterCount 6, so positions clamp to 0..5.
  cursor.setPosition(std::clamp(position, 0, document()->characterCount() - 1));
  setTextCursor(cursor);
  verticalScrollBar()->setValue(scroll);
}

int TRichViewEdit::VerticalScroll() const { return verticalScrollBar()->value(); }

void TRichViewEdit::SetVerticalScroll(int pixels) {
  FinishLayout();
  verticalScrollBar()->setValue(pixels);
}

TLinePosition TRichViewEdit::CurrentLine() const {
  return LinePosition(*document(), textCursor().position());
}

void TRichViewEdit::Clear() {
  // Undo is switched off around clear() so emptying leaves nothing to undo, then restored to its
  // earlier setting.
  const bool undo = document()->isUndoRedoEnabled();
  document()->setUndoRedoEnabled(false);
  document()->clear();
  document()->setUndoRedoEnabled(undo);
}

void TRichViewEdit::DeleteUnusedStyles() {
  const int caret = CaretPosition();
  const int scroll = VerticalScroll();
  // Saved first so that the rebuild leaves caret, scroll and the modified flag as the user had
  // them.
  const bool modified = Modified();
  DropUnusedFormats(*document());
  SetCaretPosition(caret);
  SetVerticalScroll(scroll);
  SetModified(modified);
}

QVariant TRichViewEdit::loadResource(int, const QUrl&) {
  return QVariant(QByteArray(""));  // an empty, non-null value stops the file lookup
}

void TRichViewEdit::ShowPageColor() {
  const QColor page = PageColor(*document());
  QPalette palette = this->palette();
  palette.setColor(QPalette::Base, page.isValid() ? page : QColor(Qt::white));
  palette.setColor(QPalette::Text, FTextColor);
  setPalette(palette);
}

void TRichViewEdit::FinishLayout() {
  // Finishing the layout updates the scroll range, so a stored position can be reached.
  document()->documentLayout()->documentSize();
}

}  // namespace qp
