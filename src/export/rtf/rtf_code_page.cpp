/*
 * Wraps ICU converters for RTF text. The table maps font character sets to code pages in both
 * directions, and OpenConverter finds a converter under one of several aliases. TCodePage uses it
 * to decode byte runs and to encode single characters, caching each encoding. TCodePages keeps one
 * TCodePage per number, made on first Get; code page 65001 uses Qt's UTF-8 decoding without a
 * converter.
 */
#include "export/rtf/rtf_code_page.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <QList>
#include <string>

namespace qp::rtf {
namespace {

struct TCharsetCodePage {
  int Charset, CodePage;
};
// RTF \fcharset values and their Windows code pages.
constexpr TCharsetCodePage kCharsets[] = {
    {77, 10000}, {78, 10001}, {79, 10003}, {80, 10008}, {81, 10002}, {83, 10005}, {84, 10004},
    {85, 10006}, {86, 10081}, {87, 10021}, {88, 10029}, {89, 10007}, {128, 932},  {129, 949},
    {130, 1361}, {134, 936},  {136, 950},  {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255},
    {178, 1256}, {186, 1257}, {204, 1251}, {222, 874},  {238, 1250}, {254, 437},  {255, 850},
};

UConverter* OpenConverter(int codePage) {
  // ICU knows the Windows tables under several aliases; the first that opens wins.
  const std::string number = std::to_string(codePage);
  std::string names[] = {"windows-" + number, "cp" + number, "ibm-" + number};
  // These two numbers try a specific ICU name first; the plain aliases remain as later tries.
  if (codePage == 932) names[0] = "windows-31j";
  if (codePage == 10000) names[0] = "macintosh";
  for (const std::string& name : names) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name.c_str(), &status);
    if (U_SUCCESS(status) && converter) return converter;
  }
  return nullptr;
}

}  // namespace

// Linear search; a charset not in the table gives 0. Each code page appears once, so
// CharsetOfCodePage finds at most one charset.
int CodePageOfCharset(int charset) {
  for (const auto& entry : kCharsets)
    if (entry.Charset == charset) return entry.CodePage;
  return 0;
}

int CharsetOfCodePage(int codePage) {
  for (const auto& entry : kCharsets)
    if (entry.CodePage == codePage) return entry.Charset;
  return 0;
}

TCodePage::TCodePage(int codePage) : FNumber(codePage) {
  // A number of 0 or below never tries a converter, so it is invalid and falls back to 1252 below.
  if (codePage > 0 && codePage != 65001) FConverter = OpenConverter(codePage);
  // An unknown code page reads and writes as Windows-1252, with a converter of its own so
  // that no converter is shared between objects (and threads).
  FValid = FConverter != nullptr || codePage == 65001;
  if (!FConverter && codePage != 65001) FConverter = OpenConverter(1252);
  if (FConverter) {
    UErrorCode status = U_ZERO_ERROR;
    // The stop callback makes a character without an exact mapping fail, and fallback mappings are
    // off, so Encode returns empty rather than a substitute.
    ucnv_setFromUCallBack(FConverter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
    ucnv_setFallback(FConverter, false);
  }
}

TCodePage::~TCodePage() {
  if (FConverter) ucnv_close(FConverter);
}

QString TCodePage::Decode(const char* bytes, qsizetype size) {
  if (size <= 0) return {};
  bool ascii = true;
  for (qsizetype i = 0; i < size && ascii; ++i) ascii = static_cast<unsigned char>(bytes[i]) < 0x80;
  // Bytes below 0x80 read the same in Latin-1, so pure ASCII skips the converter.
  if (ascii) return QString::fromLatin1(bytes, size);
  if (FNumber == 65001) return QString::fromUtf8(bytes, size);
  if (!FConverter) return QString::fromLatin1(bytes, size);
  // A double-byte character never gives more than one UTF-16 unit per byte, and a
  // single-byte one at most two (a surrogate pair is not made by Windows tables).
  QString out(size * 2 + 1, Qt::Uninitialized);
  UErrorCode status = U_ZERO_ERROR;
  // The reset drops state left by an earlier call, such as a half-read double-byte character.
  ucnv_resetToUnicode(FConverter);
  const int32_t length = ucnv_toUChars(FConverter, reinterpret_cast<UChar*>(out.data()),
                                       int32_t(out.size()), bytes, int32_t(size), &status);
  // Any failure turns the whole run into one U+FFFD per byte, e.g. 3 bytes give 3 replacement
  // characters.
  if (U_FAILURE(status)) return QString(size, QChar::ReplacementCharacter);
  out.truncate(length);
  return out;
}

QByteArray TCodePage::Encode(const QString& character) {
  if (character.size() == 1 && character[0].unicode() < 0x80)
    return QByteArray(1, char(character[0].unicode()));
  if (!FConverter || character.isEmpty()) return {};
  const char32_t key = character.size() == 1 ? character[0].unicode() : character.toUcs4().value(0);
  // Failed encodings are cached as empty bytes too, so each character is converted once; a
  // surrogate pair is keyed by its code point.
  if (auto found = FEncoded.find(key); found != FEncoded.end()) return found->second;
  char buffer[16];
  UErrorCode status = U_ZERO_ERROR;
  ucnv_resetFromUnicode(FConverter);
  const int32_t length = ucnv_fromUChars(FConverter, buffer, sizeof buffer,
                                         reinterpret_cast<const UChar*>(character.constData()),
                                         int32_t(character.size()), &status);
  QByteArray bytes;
  // Output that does not fit the 16-byte buffer gives empty bytes.
  if (U_SUCCESS(status) && length > 0 && length <= int32_t(sizeof buffer))
    bytes = QByteArray(buffer, length);
  FEncoded.emplace(key, bytes);
  return bytes;
}

TCodePage& TCodePages::Get(int codePage) {
  auto& slot = FPages[codePage];
  // The object sits behind a unique_ptr, so the returned reference stays valid when the map grows.
  if (!slot) slot = std::make_unique<TCodePage>(codePage);
  return *slot;
}

}  // namespace qp::rtf
