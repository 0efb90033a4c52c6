/*
 * Splits RTF bytes into tokens: group braces, plain text runs, control words with an optional
 * integer parameter, control symbols, and \'hh hex bytes. The lexer moves one pointer, FAt, toward
 * FEnd. The parser calls Next for each token, and TakeBinary takes raw bytes for \bin in the
 * middle of the stream. Token text and binary data are views into the input, so the input must
 * stay alive while they are in use. When the input is used up, Next returns a default-constructed
 * token.
 */
#include "export/rtf/rtf_lexer.h"

#include <algorithm>
#include <climits>

namespace qp::rtf {
namespace {

constexpr int kMaxWordLength = 32;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

TToken TRtfLexer::Next() {
  TToken token;
  while (FAt < FEnd && (*FAt == '\r' || *FAt == '\n')) ++FAt;  // line ends carry no meaning
  if (FAt >= FEnd) return token;
  const char c = *FAt;
  if (c == '{') {
    ++FAt;
    token.Kind = TToken::TKind::GroupOpen;
    return token;
  }
  if (c == '}') {
    ++FAt;
    token.Kind = TToken::TKind::GroupClose;
    return token;
  }
  if (c == '\\') return ControlWord();
  const char* start = FAt;
  // A text run stops at a backslash, a brace or a line end; line ends themselves are dropped.
  while (FAt < FEnd && *FAt != '\\' && *FAt != '{' && *FAt != '}' && *FAt != '\r' && *FAt != '\n')
    ++FAt;
  token.Kind = TToken::TKind::Text;
  token.Word = std::string_view(start, FAt - start);
  return token;
}

TToken TRtfLexer::ControlWord() {
  TToken token;
  ++FAt;  // the backslash
  if (FAt >= FEnd) {
    token.Kind = TToken::TKind::End;
    return token;
  }
  const char c = *FAt;
  if (!IsLetter(c)) {
    ++FAt;
    if (c == '\'') {
      const int high = FAt < FEnd ? HexValue(FAt[0]) : -1;
      const int low = FAt + 1 < FEnd ? HexValue(FAt[1]) : -1;
      if (high >= 0 && low >= 0) {
        FAt += 2;
        token.Kind = TToken::TKind::Hex;
        // Both hex digits must be valid: \'e9 gives 14 * 16 + 9 = 233.
        token.Parameter = high * 16 + low;
        return token;
      }
      token.Kind = TToken::TKind::Symbol;  // a damaged \'hh: ignored by the reader
      token.Symbol = '\'';
      return token;
    }
    token.Kind = TToken::TKind::Symbol;
    token.Symbol = (c == '\r' || c == '\n') ? '\n' : c;  // backslash and line end: \par
    return token;
  }
  const char* start = FAt;
  while (FAt < FEnd && IsLetter(*FAt)) ++FAt;
  token.Kind = TToken::TKind::Word;
  // A word longer than 32 letters is cut in the token, but all its letters are consumed.
  token.Word = std::string_view(start, std::min<qsizetype>(FAt - start, kMaxWordLength));
  if (FAt < FEnd && (*FAt == '-' || IsDigit(*FAt))) {
    bool negative = false;
    const char* numberStart = FAt;
    if (*FAt == '-') {
      negative = true;
      ++FAt;
    }
    long long value = 0;
    bool any = false;
    while (FAt < FEnd && IsDigit(*FAt)) {
      any = true;
      // Digits stop adding once the value passes INT_MAX, so the value cannot overflow; it is then
      // capped, and a negative number becomes -INT_MAX.
      if (value <= INT_MAX) value = value * 10 + (*FAt - '0');
      ++FAt;
    }
    if (any) {
      if (value > INT_MAX) value = INT_MAX;
      token.HasParameter = true;
      token.Parameter = static_cast<int>(negative ? -value : value);
    } else {
      FAt = numberStart;  // a lone '-' is text
    }
  }
  if (FAt < FEnd && *FAt == ' ') ++FAt;  // the delimiting space belongs to the word
  return token;
}

std::string_view TRtfLexer::TakeBinary(qint64 size, bool& cut) {
  const qint64 remaining = FEnd - FAt;
  cut = size > remaining;
  // A negative size takes nothing. A size past the end takes what remains and sets cut.
  const qint64 take = size < 0 ? 0 : (cut ? remaining : size);
  std::string_view data(FAt, static_cast<size_t>(take));
  FAt += take;
  return data;
}

}  // namespace qp::rtf
