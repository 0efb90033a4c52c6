// quillpad-cli convert IN OUT [--from F] [--to F] [--encoding E] [--code-page N]: one document
// from one format to another without a window. Formats: rtf, docx, html, html-simple, mht, txt,
// xml, pdf, native; by default the input's format comes from its first bytes, then its
// extension, and the output's from its extension. Encodings (text): ansi, unicode, utf8, oem,
// auto. The output is written through a temporary file and a rename. Exit codes: 0 the whole
// input was read and written; 1 an error (nothing written) or a partial read (the output is
// written and the losses are named on standard error); 2 wrong usage. GUI thread.
#pragma once

#include <QGuiApplication>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qp::cli {

// Documents are laid out (PDF) and pictures drawn, which needs a GUI application; without a
// display it runs offscreen. One made here (none when an application exists) lives for the
// command only, so that its fonts are released when the command ends.
std::unique_ptr<QGuiApplication> EnsureGuiApplication();

// args[0] is "convert".
int Convert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace qp::cli
