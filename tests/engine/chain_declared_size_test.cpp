// A page chain whose first page declares a size the file cannot hold (found by the database
// open fuzzer: a damaged system directory chain declaring 858,993,459 bytes made the open
// allocate that much before reading a byte). The declared sizes are checked against the file
// before anything is allocated for them.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>

#include "engine/base/exception.h"
#include "engine/cache/page_manager.h"
#include "engine/base/native_errors.h"
#include "engine/chain/transacted_access_file.h"
#include "support/fault_file_system.h"
#include "support/test_database.h"

namespace vdb {
namespace {

struct TDeclaredCase {
  const char* Name;
  TVDBChainHeader Header;
};

void PrintTo(const TDeclaredCase& c, std::ostream* os) { *os << c.Name; }

class EngineChainDeclaredSize : public ::testing::TestWithParam<TDeclaredCase> {};

TEST_P(EngineChainDeclaredSize, IsReportedAsDamageBeforeAnythingIsAllocated) {
  test::TFaultFileSystem fs;
  test::TTestDatabase db(&fs, "/db/notebook.vik");
  db.Create();
  TVDBInternalDBTransactedAccessFile chain(db.Pm.get(), format::ptTableMetaData);
  chain.CreateFile(kSchemaSessionID);
  const std::string text(700, 't');
  chain.WriteFile(kSchemaSessionID, text.data(), 0, acaNone, static_cast<int32_t>(text.size()));
  {
    TVDBPageRef page(db.Pm.get(), db.Pm->GetPage(kSchemaSessionID, chain.StartPageNo()));
    GetParam().Header.Encode(page->Data());
    page->SetDirty();
  }
  for (const bool readAll : {true, false}) {
    SCOPED_TRACE(readAll ? "ReadAll" : "ReadFile");
    try {
      char buffer[16];
      if (readAll) {
        chain.ReadAll(kSchemaSessionID);
      } else {
        chain.ReadFile(kSchemaSessionID, buffer, false, sizeof buffer);
      }
      ADD_FAILURE() << "no error";
    } catch (const EVDBException& e) {
      EXPECT_EQ(e.NativeError(), errors::kErrChainDamaged) << e.what();
      EXPECT_NE(std::string(e.what()).find("is damaged: it declares"), std::string::npos)
          << e.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, EngineChainDeclaredSize,
    ::testing::Values(
        // The fuzzer's reproducer declared this plain size in the system directory chain.
        TDeclaredCase{"HugePlain", {700, 0x33333333, acaNone}},
        TDeclaredCase{"HugeStored", {INT_MAX, 700, acaNone}},
        TDeclaredCase{"NegativePlain", {700, -5, acaNone}},
        TDeclaredCase{"NegativeStored", {-1, 700, acaZLIB}},
        TDeclaredCase{"CompressedBeyondInflation", {100, 100 * 1032 + 65, acaZLIB}}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vdb
