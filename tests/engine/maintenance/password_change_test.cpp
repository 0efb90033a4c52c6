// Password and cipher changes: for every cipher and for none, a file encrypted under one
// password and cipher is rebuilt under another; every value (BLOB values with their stored
// size) comes back equal, the old password is refused, and changing back works too.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/native_errors.h"
#include "maintenance/maintenance_fixture.h"

namespace vdb::test {
namespace {

const char kBook[] = "/notes/secret.vik";

struct TCipherCase {
  const char* Name;
  TVDBCryptoAlgorithm Cipher;
  const char* Password;  // "" for a file that is not encrypted
};

class PasswordChangeTest : public TMaintenanceTest,
                           public ::testing::WithParamInterface<TCipherCase> {};

// Whether the file opens under `password` (30445 when it is wrong).
int OpenError(TVDBFileSystem& fs, const std::string& password) {
  auto db = BookComponent(&fs, kBook, password);
  return NativeErrorOf([&] {
    db->Open();
    db->Close();
  });
}

TEST_P(PasswordChangeTest, RoundTripKeepsEveryValue) {
  const TCipherCase c = GetParam();
  TFaultFileSystem fs;
  auto db = BookComponent(&fs, kBook, "old password", craBlowfish);
  MakeBook(*db, 20, 1500);
  const std::string before = DumpClosed(*db);

  bool changed = false;
  int events = 0;
  db->BeforeChangePassword = [&](TVDBDatabase&) { ++events; };
  db->AfterChangePassword = [&](TVDBDatabase&) { ++events; };
  db->ChangePassword(c.Password, c.Cipher, changed);
  ASSERT_TRUE(changed);
  EXPECT_EQ(events, 2);
  EXPECT_EQ(db->Password(), c.Password);
  EXPECT_EQ(OpenError(fs, c.Password), 0);
  // A file without encryption opens with any password, or none.
  EXPECT_EQ(OpenError(fs, "old password"), *c.Password ? errors::kIncorrectPassword : 0);
  EXPECT_EQ(OpenError(fs, ""), *c.Password ? errors::kIncorrectPassword : 0);
  auto reopened = BookComponent(&fs, kBook, c.Password);
  EXPECT_EQ(DumpClosed(*reopened), before);
  if (*c.Password != '\0') {
    reopened->Open();
    EXPECT_EQ(reopened->CryptoAlgorithm(), c.Cipher);
    reopened->Close();
  }

  // Back to the first password; the one-argument form keeps the file's cipher.
  db->ChangePassword("old password", changed);
  ASSERT_TRUE(changed);
  EXPECT_EQ(OpenError(fs, "old password"), 0);
  if (*c.Password != '\0') {
    EXPECT_EQ(OpenError(fs, c.Password), errors::kIncorrectPassword);
  }
  EXPECT_EQ(DumpClosed(*db), before);
}

INSTANTIATE_TEST_SUITE_P(Ciphers, PasswordChangeTest,
                         ::testing::Values(TCipherCase{"Rijndael128", craRijndael_128, "new one"},
                                           TCipherCase{"Rijndael256", craRijndael_256, "new one"},
                                           TCipherCase{"DES", craDES_Single, "new one"},
                                           TCipherCase{"TripleDES", craDES_Triple, "new one"},
                                           TCipherCase{"Blowfish", craBlowfish, "another"},
                                           TCipherCase{"Twofish128", craTwofish_128, "new one"},
                                           TCipherCase{"Twofish256", craTwofish_256, "new one"},
                                           TCipherCase{"Square", craSquare, "new one"},
                                           TCipherCase{"None", craRijndael_128, ""}),
                         [](const ::testing::TestParamInfo<TCipherCase>& info) {
                           return info.param.Name;
                         });

}  // namespace
}  // namespace vdb::test
