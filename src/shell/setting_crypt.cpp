// Turns a setting text into Base64 cipher text and back. The text's UTF-16LE bytes are encrypted
// with 12-round RC5 keyed by the MD5 of the key text's UTF-16LE bytes, in CFB mode with 1-byte
// feedback starting from the encrypted zero block. The result is Base64 without line breaks, and
// DecryptSetting runs the same steps in reverse.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1  // MD5 is what the stored values were made with

#include "shell/setting_crypt.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/md5.h>
#include <cryptopp/modes.h>
#include <cryptopp/rc5.h>

namespace qp {

namespace {

constexpr unsigned kRc5Rounds = 12;

QByteArray Utf16Le(const QString& text) {
  QByteArray bytes;
  bytes.reserve(text.size() * 2);
  for (QChar c : text) {
    // Low byte first: 'A' (U+0041) becomes 41 00, so the cipher text has two bytes per character.
    bytes.append(char(c.unicode() & 0xFF));
    bytes.append(char(c.unicode() >> 8));
  }
  return bytes;
}

QString FromUtf16Le(const QByteArray& bytes) {
  QString text;
  text.reserve(bytes.size() / 2);
  // A trailing odd byte is dropped, since it cannot form a whole character.
  for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
    text.append(QChar(char16_t(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8))));
  return text;
}

// MD5 of the key text's UTF-16LE bytes: the 128-bit RC5 key.
CryptoPP::SecByteBlock SettingKey(const QString& keyText) {
  const QByteArray bytes = Utf16Le(keyText);
  // 16 bytes, the RC5 key length used throughout.
  CryptoPP::SecByteBlock key(CryptoPP::Weak::MD5::DIGESTSIZE);
  CryptoPP::Weak::MD5().CalculateDigest(key, reinterpret_cast<const CryptoPP::byte*>(bytes.data()),
                                        bytes.size());
  return key;
}

QByteArray Cfb8(const QByteArray& input, const QString& keyText, bool encrypt) {
  const CryptoPP::SecByteBlock key = SettingKey(keyText);
  CryptoPP::RC5::Encryption rc5(key, key.size(), kRc5Rounds);
  CryptoPP::byte iv[CryptoPP::RC5::BLOCKSIZE] = {};
  rc5.ProcessBlock(iv);  // the encrypted zero block starts the shift register
  QByteArray output(input.size(), '\0');
  auto* in = reinterpret_cast<const CryptoPP::byte*>(input.constData());
  auto* out = reinterpret_cast<CryptoPP::byte*>(output.data());
  if (encrypt) {
    // Feedback size 1 makes each byte its own CFB step, so any length works without padding and
    // the output is as long as the input.
    CryptoPP::CFB_Mode_ExternalCipher::Encryption cfb(rc5, iv, 1);
    cfb.ProcessData(out, in, input.size());
  } else {
    // CFB decryption also runs RC5 forward, so the one encryption object serves both directions.
    CryptoPP::CFB_Mode_ExternalCipher::Decryption cfb(rc5, iv, 1);
    cfb.ProcessData(out, in, input.size());
  }
  return output;
}

}  // namespace

QByteArray Rc5EncryptBlock(const QByteArray& key16, const QByteArray& block8) {
  // A key or block of the wrong size gives an empty array.
  if (key16.size() != 16 || block8.size() != int(CryptoPP::RC5::BLOCKSIZE)) return {};
  CryptoPP::RC5::Encryption rc5(reinterpret_cast<const CryptoPP::byte*>(key16.constData()), 16,
                                kRc5Rounds);
  QByteArray out(block8.size(), '\0');
  rc5.ProcessBlock(reinterpret_cast<const CryptoPP::byte*>(block8.constData()),
                   reinterpret_cast<CryptoPP::byte*>(out.data()));
  return out;
}

QString EncryptSetting(const QString& text, const QString& keyText) {
  if (text.isEmpty() || keyText.isEmpty()) return {};
  const QByteArray cipher = Cfb8(Utf16Le(text), keyText, true);
  std::string encoded;
  // false turns off the encoder's line breaks; 4 cipher bytes (two characters) become 8 Base64
  // characters.
  CryptoPP::StringSource(reinterpret_cast<const CryptoPP::byte*>(cipher.constData()), cipher.size(),
                         true,
                         new CryptoPP::Base64Encoder(new CryptoPP::StringSink(encoded), false));
  // Base64 output is ASCII, so Latin-1 loses nothing.
  return QString::fromLatin1(encoded.data(), qsizetype(encoded.size()));
}

QString DecryptSetting(const QString& text, const QString& keyText) {
  if (text.isEmpty() || keyText.isEmpty()) return {};
  const QByteArray latin = text.toLatin1();
  std::string decoded;
  CryptoPP::StringSource(reinterpret_cast<const CryptoPP::byte*>(latin.constData()), latin.size(),
                         true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(decoded)));
  const QByteArray cipher(decoded.data(), qsizetype(decoded.size()));
  return FromUtf16Le(Cfb8(cipher, keyText, false));
}

}  // namespace qp
