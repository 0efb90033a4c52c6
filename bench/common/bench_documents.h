// Documents the benchmarks share: about 20 KB of formatted text, and about 1 MB of pictures
// that do not compress, each with a caption. Call with a QGuiApplication running.
#pragma once

#include <QTextDocument>
#include <memory>

namespace qp::bench {

std::unique_ptr<QTextDocument> TextDocument();
std::unique_ptr<QTextDocument> PictureDocument();

}  // namespace qp::bench
