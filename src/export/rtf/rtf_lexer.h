// Splits RTF bytes into tokens: group braces, control words with their numeric parameter,
// control symbols, `\'hh` bytes and runs of plain text. The lexer never reads past its buffer;
// numbers saturate at the 32-bit range and over-long control words are cut, so hostile input
// costs time and memory in proportion to its size. One thread at a time.
#pragma once

#include <QtGlobal>
#include <string_view>

namespace qp::rtf {

struct TToken {
  enum class TKind { End, GroupOpen, GroupClose, Word, Symbol, Hex, Text };
  TKind Kind = TKind::End;
  std::string_view Word;  // control word name (Word) or plain text (Text)
  bool HasParameter = false;
  int Parameter = 0;  // control word parameter, or the byte of a Hex token
  char Symbol = 0;    // the character after the backslash of a control symbol
};

class TRtfLexer {
 public:
  TRtfLexer(const char* data, qsizetype size) : FData(data), FEnd(data + size), FAt(data) {}

  TToken Next();

  // The `\binN` data that follows the control word; shorter than asked at the end of input
  // (then cut is set).
  std::string_view TakeBinary(qint64 size, bool& cut);

  qsizetype Position() const { return FAt - FData; }

 private:
  TToken ControlWord();

  const char* FData;
  const char* FEnd;
  const char* FAt;
};

}  // namespace qp::rtf
