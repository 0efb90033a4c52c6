/*
 * Parses the text form of the copy statement with a one-token-lookahead parser. Advance scans the
 * next token into FToken and keeps the one before in FPrevious. Parse walks the fixed sequence
 * SELECT * INTO name FROM 'file' . name PASSWORD 'text', optionally followed by WHERE and a
 * filter. It does so through Keyword, Symbol, Name, Text and Integer, each of which checks the
 * current token and then advances. Any mismatch goes to Fail, which raises kInvalidCopyStatement
 * with the 1-based position and what was expected; words, numbers and quoted texts of the
 * statement are never shown.
 */
#include "engine/interface/copy_statement_parser.h"

#include <charconv>
#include <string>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"

namespace vdb {
namespace {

enum class TTokenKind { End, Word, Number, Text, Symbol, UnclosedText, Unknown };

struct TToken {
  TTokenKind Kind = TTokenKind::End;
  size_t Position = 0;   // offset in the statement
  std::string_view Raw;  // the token's characters as written
};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class TCopyStatementParser {
 public:
  // Advance runs once here, so FToken already holds the first token when Parse starts.
  explicit TCopyStatementParser(std::string_view sql) : FSql(sql) { Advance(); }

  TVDBCopyStatement Parse() {
    TVDBCopyStatement statement;
    Keyword("SELECT");
    Symbol("*");
    Keyword("INTO");
    statement.TargetTable = Name("a target table name");
    Keyword("FROM");
    statement.SourceFileName = Text("a source file name in single quotes");
    // FPrevious is the file name token just consumed, so the error points at the name rather than
    // at the "." after it.
    if (statement.SourceFileName.empty()) Fail(FPrevious, "a source file name that is not empty");
    if (statement.SourceFileName.find('\0') != std::string::npos)
      Fail(FPrevious, "a source file name without NUL characters");
    Symbol(".");
    statement.SourceTable = Name("a source table name");
    Keyword("PASSWORD");
    statement.SourcePassword = Text("a password in single quotes");
    if (IsKeyword("WHERE")) {
      Advance();
      ParseFilter(statement.Filter);
    }
    // FHasWhere tells whether WHERE was already consumed, so the message offers WHERE only when it
    // could still come.
    if (FToken.Kind != TTokenKind::End)
      Fail(FToken, FHasWhere ? "the end of the statement" : "WHERE or the end of the statement");
    return statement;
  }

 private:
  void ParseFilter(TVDBCopyFilter& filter) {
    FHasWhere = true;
    filter.FieldName = Name("an integer field name");
    if (IsKeyword("IN")) {
      Advance();
      filter.Kind = TVDBCopyFilterKind::InList;
      Symbol("(");
      filter.Values.push_back(Integer());
      // Values are read while a "," follows. A "," directly before ")" makes Integer fail on the
      // ")".
      while (FToken.Kind == TTokenKind::Symbol && FToken.Raw == ",") {
        Advance();
        filter.Values.push_back(Integer());
      }
      Symbol(")", "\",\" or \")\"");
      // The list is sorted and deduplicated here, so IN (3, 1, 3) is stored as {1, 3}.
      filter.Normalize();
      return;
    }
    Symbol(">=", "\">=\" or IN");
    filter.Kind = TVDBCopyFilterKind::Range;
    filter.Low = Integer();
    Keyword("AND");
    // The token is copied before Name advances, so a different second name is reported at its own
    // position.
    const TToken second = FToken;
    const std::string again = Name("the same field name as before");
    // Only ASCII letters are upper-cased, so "id" and "ID" count as the same field.
    if (UpperObjectName(again) != UpperObjectName(filter.FieldName))
      Fail(second, "the same field name as before");
    Symbol("<=");
    filter.High = Integer();
  }

  static std::string UpperObjectName(const std::string& name) {
    std::string upper = name;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
  }

  bool IsKeyword(const char* keyword) const {
    if (FToken.Kind != TTokenKind::Word) return false;
    const std::string_view word = FToken.Raw;
    size_t i = 0;
    // Each character of the word is upper-cased and compared with `keyword`, which must be written
    // in upper case.
    for (; i < word.size() && keyword[i] != '\0'; ++i) {
      char c = word[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != keyword[i]) return false;
    }
    // Both must end together, so "SELECTX" does not count as SELECT.
    return i == word.size() && keyword[i] == '\0';
  }

  void Keyword(const char* keyword) {
    if (!IsKeyword(keyword)) Fail(FToken, keyword);
    Advance();
  }

  void Symbol(const char* symbol, const char* expected = nullptr) {
    if (FToken.Kind != TTokenKind::Symbol || FToken.Raw != symbol) {
      // Fail does not return, so the default quoted-symbol message is built only when no
      // expectation was passed in.
      if (expected) Fail(FToken, expected);
      std::string quoted(1, '"');
      quoted.append(symbol).push_back('"');
      Fail(FToken, quoted);
    }
    Advance();
  }

  std::string Name(const char* expected) {
    // Names longer than 255 bytes are refused like any non-word token, matching the limit of
    // IsPlainObjectName.
    if (FToken.Kind != TTokenKind::Word || FToken.Raw.size() > 255) Fail(FToken, expected);
    std::string name(FToken.Raw);
    Advance();
    return name;
  }

  // The quoted text without its quotes, doubled quotes made single.
  std::string Text(const char* expected) {
    if (FToken.Kind != TTokenKind::Text) Fail(FToken, expected);
    std::string text;
    // A Text token always starts and ends with a quote, so this keeps only the inside. The written
    // 'it''s' gives it''s, which the loop turns into it's.
    const std::string_view raw = FToken.Raw.substr(1, FToken.Raw.size() - 2);
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
      text += raw[i];
      if (raw[i] == '\'') ++i;  // the second quote of a doubled pair
    }
    Advance();
    return text;
  }

  int64_t Integer() {
    const char* expected = "an integer";
    if (FToken.Kind != TTokenKind::Number) Fail(FToken, expected);
    int64_t value = 0;
    const char* first = FToken.Raw.data();
    const char* last = first + FToken.Raw.size();
    // from_chars accepts the leading "-" that the scanner allows. A value outside int64_t sets an
    // error and is reported with the allowed range.
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last)
      Fail(FToken, "an integer from -9223372036854775808 to 9223372036854775807");
    Advance();
    return value;
  }

  [[noreturn]] void Fail(const TToken& token, const std::string& expected) const {
    const char* found = "";
    switch (token.Kind) {
      case TTokenKind::End:
        found = "the end of the statement";
        break;
      case TTokenKind::Word:
        found = "a word";
        break;
      case TTokenKind::Number:
        found = "a number";
        break;
      case TTokenKind::Text:
        found = "a quoted text";
        break;
      case TTokenKind::UnclosedText:
        found = "a quoted text without its closing quote";
        break;
      case TTokenKind::Symbol:
        break;
      case TTokenKind::Unknown:
        found = "a character that has no place in the statement";
        break;
    }
    // Symbols come from a fixed set and may be shown; nothing else of the statement is.
    const std::string symbol(token.Kind == TTokenKind::Symbol ? token.Raw : std::string_view());
    const std::string message =
        token.Kind == TTokenKind::Symbol
            ? FormatText("Invalid copy statement at position %zu: expected %s, found \"%s\"",
                         token.Position + 1, expected.c_str(), symbol.c_str())
            : FormatText("Invalid copy statement at position %zu: expected %s, found %s",
                         token.Position + 1, expected.c_str(), found);
    throw EVDBException(message, errors::kInvalidCopyStatement);
  }

  void Advance() {
    FPrevious = FToken;
    // Blanks are skipped, so Position points at the token's first character.
    size_t i = FNext;
    while (i < FSql.size() && IsSpace(FSql[i])) ++i;
    // The token defaults to End at the offset past the blanks, and it stays End when the statement
    // is used up.
    FToken = TToken{TTokenKind::End, i, {}};
    if (i >= FSql.size()) {
      FNext = i;
      return;
    }
    const char c = FSql[i];
    size_t end = i + 1;
    if (IsLetter(c)) {
      while (end < FSql.size() && (IsLetter(FSql[end]) || IsDigit(FSql[end]))) ++end;
      FToken.Kind = TTokenKind::Word;
    } else if (IsDigit(c) || (c == '-' && end < FSql.size() && IsDigit(FSql[end]))) {
      while (end < FSql.size() && IsDigit(FSql[end])) ++end;
      FToken.Kind = TTokenKind::Number;
    } else if (c == '\'') {
      FToken.Kind = TTokenKind::UnclosedText;
      end = FSql.size();
      // A doubled quote is taken as part of the text. Without a closing quote the token runs to
      // the end of the statement as UnclosedText.
      for (size_t j = i + 1; j < FSql.size(); ++j) {
        if (FSql[j] != '\'') continue;
        if (j + 1 < FSql.size() && FSql[j + 1] == '\'') {
          ++j;
          continue;
        }
        FToken.Kind = TTokenKind::Text;
        end = j + 1;
        break;
      }
    } else if ((c == '>' || c == '<') && end < FSql.size() && FSql[end] == '=') {
      FToken.Kind = TTokenKind::Symbol;
      end = i + 2;
    } else if (c == '*' || c == '.' || c == ',' || c == '(' || c == ')') {
      FToken.Kind = TTokenKind::Symbol;
    } else {
      FToken.Kind = TTokenKind::Unknown;
    }
    // Raw views into the statement, so the string_view given to ParseCopyStatement must outlive
    // the parser. Names and texts are copied into std::string before Parse returns.
    FToken.Raw = FSql.substr(i, end - i);
    FNext = end;
  }

  std::string_view FSql;
  size_t FNext = 0;
  TToken FToken;
  TToken FPrevious;
  bool FHasWhere = false;
};

}  // namespace

TVDBCopyStatement ParseCopyStatement(std::string_view sql) {
  return TCopyStatementParser(sql).Parse();
}

}  // namespace vdb
