// The text the typing helper types into its section, shared with the test that checks what a
// killed helper left behind: lower-case words and spaces, the same for every run, so that every
// document the helper ever saves is a prefix of it.
#pragma once

#include <QString>
#include <cstdint>

namespace qp::test {

inline QString TypedText(int length) {
  QString text;
  text.reserve(length);
  uint64_t state = 0x243F6A8885A308D3ull;
  while (text.size() < length) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const int letter = static_cast<int>((state >> 33) % 27);
    text += letter == 26 && !text.isEmpty() && !text.endsWith(u' ') ? QChar(u' ')
                                                                    : QChar(u'a' + letter % 26);
  }
  return text;
}

}  // namespace qp::test
