#pragma once
// The 8-bit code pages text files are read and written in: the editor's ANSI code page
// (Windows-1251 for a Russian system locale, else Windows-1252) and the OEM code page of "text
// from any file" (866 for Russian, else 437). Any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace qp {

bool IsKnownCodePage(int codePage);  // 437, 866, 1251, 1252
int AnsiCodePage();                  // the system's 8-bit code page, decided in one place
int OemCodePage();

// Bytes of the code page to text; every byte gives one character.
QString DecodeCodePage(QByteArrayView bytes, int codePage);
// Text to bytes of the code page; characters it lacks become '?'.
QByteArray EncodeCodePage(QStringView text, int codePage);

}  // namespace qp
