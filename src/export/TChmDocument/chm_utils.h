// Support functions of the compiled help writer: paths with "/" instead of "\", and 8-bit
// text in a Windows code page (the help viewer reads header strings in the code page of the
// help file's language). Pure functions; any thread.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace qp::ChmUtils {

// `path` with every "\" turned into "/".
QString SlashPath(const QString& path);

// The system's 8-bit code page: 1251 when the system locale's language is Russian, else 1252.
int SystemCodePage();

// True when `codePage` ("windows-<n>" or a Windows multi-byte page such as 932) can be written.
bool CodePageAvailable(int codePage);

// `text` in code page `codePage`; characters the code page lacks become "?".
// REQUIRES: CodePageAvailable(codePage).
QByteArray ToCodePage(const QString& text, int codePage);

// Writes `text` in `codePage` to `stream`; false when the stream takes fewer bytes.
bool WriteText(QIODevice& stream, const QString& text, int codePage);

}  // namespace qp::ChmUtils
