// Page encryption: the chaining of a whole buffer (a page's data area or the password control
// block) under one TVDBCryptoAlgorithm, and the password check through the control block of the
// crypto header. The chaining starts afresh from the fixed starting block for every buffer, so
// equal plain buffers give equal cipher text. One thread at a time per object.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/crypto/block_cipher.h"
#include "engine/crypto/crypto_header.h"
#include "engine/format.h"

namespace vdb {

// The password of a database: 8-bit bytes in the system code page, and the cipher.
struct TVDBPassword {
  std::string Password;
  TVDBCryptoAlgorithm CryptoAlgorithm = craRijndael_128;

  // The password typed by the user (UTF-8), converted to the system's 8-bit code page.
  static TVDBPassword FromText(std::string_view utf8, TVDBCryptoAlgorithm algorithm);
};

// Encrypts or decrypts buffers with one password under any of the algorithms, keeping the key
// setup of each algorithm once it was needed.
class TVDBPageCrypt {
 public:
  explicit TVDBPageCrypt(std::string password) : FPassword(std::move(password)) {}
  TVDBPageCrypt(const TVDBPageCrypt&) = delete;
  TVDBPageCrypt& operator=(const TVDBPageCrypt&) = delete;

  // In place; false when the algorithm is unknown or the cipher failed.
  bool Encrypt(TVDBCryptoAlgorithm algorithm, uint8_t* data, size_t size);
  bool Decrypt(TVDBCryptoAlgorithm algorithm, uint8_t* data, size_t size);

 private:
  const TVDBBlockCipher* Cipher(TVDBCryptoAlgorithm algorithm);

  std::string FPassword;
  std::array<std::unique_ptr<TVDBBlockCipher>, craNone> FCiphers;
};

// Chaining of `data` in place with `cipher`.
void EncryptChained(const TVDBBlockCipher& cipher, uint8_t* data, size_t size);
void DecryptChained(const TVDBBlockCipher& cipher, uint8_t* data, size_t size);

// The crypto header of a new database: a random control block, its checksum, then the block
// encrypted with the password. An empty password gives the plain header (no algorithm use).
TVDBCryptoHeader BuildCryptoHeader(const TVDBPassword& password);

// Whether `password` decrypts the control block to bytes with the stored checksum. The
// algorithm stored in the header is used, whatever the password names.
bool VerifyPassword(const TVDBCryptoHeader& header, std::string_view password);

}  // namespace vdb
