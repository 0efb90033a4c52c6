// Checks the settings cipher against independent references. The RC5 block function is compared
// with published test vectors. EncryptSetting is compared with a CFB-8 built here from that block
// function, an MD5 key and Base64. The define opens Crypto++'s Weak namespace, where MD5 lives,
// and has to come before any Crypto++ header.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include "shell/setting_crypt.h"

#include <cryptopp/md5.h>
#include <gtest/gtest.h>

#include "test_environment.h"

namespace qp {
namespace {

// RC5-32/12/16 examples from Rivest's RC5 paper: key, plaintext, ciphertext (byte order as
// printed there).
struct TVector {
  const char* Key;
  const char* Plain;
  const char* Cipher;
};

// Keys and plaintexts are decoded from hex, and the output is compared as lowercase hex. The
// plaintext of each entry is the ciphertext of the one before.
const TVector kRivestVectors[] = {
    {"00000000000000000000000000000000", "0000000000000000", "21a5dbee154b8f6d"},
    {"915f4619be41b2516355a50110a9ce91", "21a5dbee154b8f6d", "f7c013ac5b2b8952"},
    {"783348e75aeb0f2fd7b169bb8dc16787", "f7c013ac5b2b8952", "2f42b3b70369fc92"},
    {"dc49db1375a5584f6485b413b5f12baf", "2f42b3b70369fc92", "65c178b284d197cc"},
    {"5269f149d41ba0152497574d7f153125", "65c178b284d197cc", "eb44e415da319824"},
};

TEST(SettingCryptTest, Rc5CoreMatchesRivestVectors) {
  for (const TVector& v : kRivestVectors) {
    const QByteArray out =
        Rc5EncryptBlock(QByteArray::fromHex(v.Key), QByteArray::fromHex(v.Plain));
    EXPECT_EQ(out.toHex().toStdString(), v.Cipher) << "key " << v.Key;
  }
}

// Writes the low byte first for each UTF-16 code unit. A character outside the BMP is two code
// units, so it gives four bytes.
QByteArray Utf16Le(const QString& s) {
  QByteArray b;
  for (QChar c : s) b.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
  return b;
}

// CFB-8 written out by hand over single RC5 block encryptions.
QByteArray ReferenceCfb8(const QByteArray& plain, const QString& keyText) {
  // The RC5 key is the 16-byte MD5 digest of the key text's UTF-16LE bytes.
  const QByteArray keyBytes = Utf16Le(keyText);
  QByteArray key(16, '\0');
  CryptoPP::Weak::MD5().CalculateDigest(reinterpret_cast<CryptoPP::byte*>(key.data()),
                                        reinterpret_cast<const CryptoPP::byte*>(keyBytes.data()),
                                        keyBytes.size());
  // The shift register starts as the encryption of eight zero bytes.
  QByteArray reg = Rc5EncryptBlock(key, QByteArray(8, '\0'));
  QByteArray out;
  for (char p : plain) {
    // Each output byte is the plaintext byte XORed with the first byte of the encrypted register.
    // The register then drops its first byte and takes on the ciphertext byte, so there is one
    // block encryption per byte.
    const char c = char(p ^ Rc5EncryptBlock(key, reg)[0]);
    out.append(c);
    reg = reg.mid(1) + c;
  }
  return out;
}

TEST(SettingCryptTest, EncryptionIsMd5KeyRc5Cfb8Base64) {
  const QString text = "secret";
  const QString encrypted = EncryptSetting(text, "Tq5!vW2e_kP9");
  EXPECT_EQ(QByteArray::fromBase64(encrypted.toLatin1()),
            ReferenceCfb8(Utf16Le(text), "Tq5!vW2e_kP9"));
  // Six characters give 12 bytes, and Base64 of 12 bytes is 12 / 3 × 4 = 16 characters with no
  // padding.
  EXPECT_EQ(encrypted.size(), 16);  // 12 bytes of UTF-16LE in Base64
  EXPECT_FALSE(encrypted.contains('\n'));
}

TEST(SettingCryptTest, RoundTrips) {
  // The texts cover one character, ASCII, characters outside the BMP, and 300 characters, which is
  // far longer than one 8-byte block.
  const QString texts[] = {"p", "fake password 123", QString::fromUtf8("пароль — 密码 🔑"),
                           QString(300, QChar('x'))};
  for (const QString& key :
       {QString("Tq5!vW2e_kP9"), QString("hG7%rLb4+yD6"), QString::fromUtf8("ключ")}) {
    for (const QString& text : texts) {
      const QString encrypted = EncryptSetting(text, key);
      EXPECT_NE(encrypted, text);
      EXPECT_EQ(DecryptSetting(encrypted, key), text);
    }
  }
}

TEST(SettingCryptTest, EmptyArgumentsGiveEmptyText) {
  EXPECT_EQ(EncryptSetting("", "key"), "");
  EXPECT_EQ(EncryptSetting("text", ""), "");
  EXPECT_EQ(DecryptSetting("", "key"), "");
  EXPECT_EQ(DecryptSetting("AAAA", ""), "");
}

TEST(SettingCryptTest, WrongKeyOrGarbageDoesNotCrash) {
  const QString encrypted = EncryptSetting("secret", "one");
  EXPECT_NE(DecryptSetting(encrypted, "two"), "secret");
  // These calls only need to return, and their results are not checked.
  DecryptSetting("!!not base64 at all~~", "key");
  DecryptSetting("QQ", "key");  // one byte: half a character
}

}  // namespace
}  // namespace qp
