// quillpad-cli cat NOTEBOOK S [--format text|html]: one section's document on standard output,
// read as the window loads it (the stored document stream decoded into a document). "text" is
// the document's plain text (every paragraph, line break and table cell ends with a newline);
// "html" the document as HTML with every picture inline as a "data:" address, so that the page
// needs no other file. A section whose Data cannot be read or decoded fails with the reason
// and writes nothing on standard output. Needs no display. GUI thread (it makes its own
// QGuiApplication when there is none).
#pragma once

#include <QTextDocument>
#include <cstdint>
#include <iosfwd>

namespace qp::cli {

class TOpenedNotebook;

enum class TCatFormat { Text, Html };

// Writes the document of the section with `tag`; exit code 0, or 1 after one line on `err`.
int CatSection(TOpenedNotebook& opened, int32_t tag, TCatFormat format, std::ostream& out,
               std::ostream& err);

// The document as HTML with its pictures (and background pictures) as "data:" addresses.
// Changes the picture names of `document`.
QString HtmlWithInlinePictures(QTextDocument& document);

}  // namespace qp::cli
