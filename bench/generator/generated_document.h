// The document of one generated section: a title heading, then about `textBytes` characters of
// English-like text in paragraphs, with headings of levels 2 and 3, bold and italic runs,
// bulleted and numbered lists, now and then a table and a link. The same seed gives the same
// document. Call with a QGuiApplication running (the fonts of the formats need it).
#pragma once

#include <QByteArray>
#include <QString>
#include <QTextDocument>
#include <cstdint>

namespace qp::gen {

inline constexpr int kDefaultTextBytes = 20 * 1024;

// Fills the empty `document`; returns the title (the first heading's text).
QString BuildDocument(uint64_t seed, QTextDocument& document, int textBytes = kDefaultTextBytes);

// The document as the native document stream (the bytes a section's Data holds).
QByteArray DocumentStream(uint64_t seed, int textBytes = kDefaultTextBytes,
                          QString* title = nullptr);

}  // namespace qp::gen
