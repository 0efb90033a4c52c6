/*
 * Answers questions about a QTextDocument by walking its blocks and fragments in document order.
 * Anchor names and hrefs go through one shared walker that merges adjacent fragments carrying
 * equal values. Counts and plain text come from each block's text. The line position comes from
 * the block layouts once the layout has been forced to finish. Removing unused formats round-trips
 * the document through the native stream, whose saving keeps only the formats in use.
 */
#include "document/document_facts.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <functional>

#include "document/document_stream.h"

namespace qp {
namespace {

// Calls visit(names, fragmentStart) for each run of a string-list property, merging adjacent
// fragments that carry the same value.
void ForEachAnchorValue(const QTextDocument& document,
                        const std::function<QStringList(const QTextCharFormat&)>& values,
                        const std::function<void(const QString&, int)>& visit) {
  // The walk starts with an empty list and an end that no fragment has, so the first fragment with
  // values is always reported.
  QStringList previous;
  int previousEnd = -1;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      const QStringList current = values(fragment.charFormat());
      // A fragment repeats its predecessor only when its list is equal and it begins exactly where
      // the previous fragment ended. The block separator sits between the last fragment of one
      // block and the first of the next, so runs never merge across paragraphs.
      if (!(current == previous && fragment.position() == previousEnd))
        for (const QString& value : current) visit(value, fragment.position());
      previous = current;
      previousEnd = fragment.position() + fragment.length();
    }
  }
}

QStringList AnchorNames(const QTextCharFormat& format) {
  QStringList names = format.anchorNames();
  // Empty names are dropped, so they are neither listed nor matched.
  names.removeAll(QString());
  return names;
}

QStringList AnchorHref(const QTextCharFormat& format) {
  const QString href = format.anchorHref();
  return href.isEmpty() ? QStringList() : QStringList{href};
}

bool IsWordCharacter(QChar c) { return c.isLetterOrNumber() || c.isMark() || c == u'_'; }

bool IsWordJoiner(QChar c) { return c == u'\'' || c == QChar(0x2019); }

// A word starts at a letter, digit, mark or underscore. An apostrophe or right single quote keeps
// a word going only when it is inside a word and followed by a word character, so "don't stop"
// counts 2 and "rock 'n" also counts 2.
int CountWords(const QString& text) {
  int words = 0;
  bool inWord = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (IsWordCharacter(c)) {
      if (!inWord) ++words;
      inWord = true;
    } else if (!(inWord && IsWordJoiner(c) && i + 1 < text.size() &&
                 IsWordCharacter(text.at(i + 1)))) {
      inWord = false;
    }
  }
  return words;
}

}  // namespace

QStringList BookmarkNames(const QTextDocument& document) {
  QStringList names;
  ForEachAnchorValue(document, AnchorNames, [&](const QString& name, int) { names << name; });
  return names;
}

int FindBookmark(const QTextDocument& document, const QString& name) {
  int found = -1;
  ForEachAnchorValue(document, AnchorNames, [&](const QString& candidate, int position) {
    if (found < 0 && candidate.compare(name, Qt::CaseInsensitive) == 0) found = position;
  });
  return found;
}

QStringList LinkTargets(const QTextDocument& document) {
  QStringList targets;
  ForEachAnchorValue(document, AnchorHref, [&](const QString& href, int) { targets << href; });
  return targets;
}

QString PlainText(const QTextDocument& document) {
  QString text = document.toPlainText();
  text.remove(QChar::ObjectReplacementCharacter);
  return text;
}

TDocumentCounts CountDocument(const QTextDocument& document) {
  TDocumentCounts counts;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const QString text = block.text();
    ++counts.Paragraphs;
    counts.Characters += static_cast<int>(text.size());
    counts.Words += CountWords(text);
  }
  return counts;
}

TLinePosition LinePosition(const QTextDocument& document, int position) {
  // Block layouts report no lines until they are laid out; asking for the document size makes the
  // layout run over the whole document first.
  document.documentLayout()->documentSize();  // finishes the layout
  const auto linesOf = [](const QTextBlock& block) {
    const QTextLayout* layout = block.layout();
    return layout ? std::max(1, layout->lineCount()) : 1;
  };
  // The position is clamped into the document, whose last position is the final paragraph
  // separator, so out-of-range values land in the first or last block.
  const QTextBlock current =
      document.findBlock(std::clamp(position, 0, document.characterCount() - 1));
  TLinePosition result;
  int before = 0, total = 0;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    if (block == current) before = total;
    total += linesOf(block);
  }
  result.LineCount = std::max(1, total);
  if (!current.isValid()) return result;
  const int inBlock = std::max(0, position - current.position());
  int lineInBlock = 0, lineStart = 0;
  if (const QTextLayout* layout = current.layout(); layout && layout->lineCount() > 0) {
    const QTextLine line = layout->lineForTextPosition(inBlock);
    if (line.isValid()) {
      lineInBlock = line.lineNumber();
      lineStart = line.textStart();
    }
  }
  result.Line = before + lineInBlock + 1;
  result.Column = inBlock - lineStart + 1;
  return result;
}

void DropUnusedFormats(QTextDocument& document) {
  const QByteArray bytes = TDocumentStream::Save(document);
  // Saving keeps only the formats the content uses and loading rebuilds the document from that,
  // which is why the undo history is lost. Save can throw on a document that breaks a stream
  // limit.
  TDocumentStream::Load(bytes, document);
}

}  // namespace qp
