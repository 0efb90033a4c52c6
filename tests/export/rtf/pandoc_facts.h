// What an independent reader saw in a document, from pandoc's JSON (`-t json`), and the same
// facts of one of our documents, so the two can be compared: the words in order, the words in
// bold and in italics, link targets, anchors, table grids (each cell's spans) and pictures.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextDocument>

namespace qp::test {

struct TDocumentFacts {
  QStringList Words, BoldWords, ItalicWords, Links, Anchors, Grids, Pictures;
};

// Facts of pandoc's JSON; Ok false when the JSON does not parse.
TDocumentFacts PandocFacts(const QByteArray& json, bool* ok = nullptr);
TDocumentFacts DocumentFacts(const QTextDocument& document);

}  // namespace qp::test
