// 8-bit and double-byte code pages of RTF text through ICU converters: `\ansicpg`, a font's
// `\cpg` or the code page implied by its `\fcharset`. One object per code page; not thread-safe
// (a converter keeps state), so each reader or writer owns its own.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <unordered_map>

struct UConverter;

namespace qp::rtf {

// The Windows code page of an RTF font character set, 0 when the set names none (ANSI, default
// and symbol sets use the document's code page).
int CodePageOfCharset(int charset);
// The RTF font character set that selects a code page; 0 (ANSI) when there is none.
int CharsetOfCodePage(int codePage);

class TCodePage {
 public:
  // An unknown code page gives an object whose IsValid() is false; it then decodes and
  // encodes as Windows-1252.
  explicit TCodePage(int codePage);
  ~TCodePage();
  TCodePage(const TCodePage&) = delete;
  TCodePage& operator=(const TCodePage&) = delete;

  bool IsValid() const { return FValid; }
  int Number() const { return FNumber; }

  // Bytes to text; malformed sequences become U+FFFD.
  QString Decode(const char* bytes, qsizetype size);
  // The bytes of one UTF-16 character (a surrogate pair as two units), empty when the code page
  // cannot write it exactly (no best-fit substitutes).
  QByteArray Encode(const QString& character);

 private:
  int FNumber;
  UConverter* FConverter = nullptr;
  bool FValid = false;
  std::unordered_map<char32_t, QByteArray> FEncoded;  // cache of Encode
};

// Converters by code page number, opened on first use.
class TCodePages {
 public:
  TCodePage& Get(int codePage);

 private:
  std::unordered_map<int, std::unique_ptr<TCodePage>> FPages;
};

}  // namespace qp::rtf
