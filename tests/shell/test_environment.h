// Shared helpers of the shell tests.
#pragma once

#include <QString>

// The per-process temporary folder that holds HOME, the XDG folders and TMPDIR.
QString TestRoot();

#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
