// Page chains compressed with zlib or bzip2: the content comes back through a commit and a
// reopen, the chain header names the algorithm the bytes were written with, and a header that
// names an algorithm or sizes its bytes cannot bear fails with the chain's own error.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/cache/page_manager.h"
#include "engine/chain/transacted_access_file.h"
#include "support/fault_file_system.h"
#include "support/test_database.h"

namespace vdb {
namespace {

// Text that compresses well but not trivially, spanning several pages when stored plain.
std::vector<uint8_t> SampleText(size_t size) {
  static const char* const kWords[] = {"notebook ", "section ", "page ",  "keeps ", "words ",
                                       "for ",      "years ",   "never ", "lost ",  "tree\n"};
  std::vector<uint8_t> out;
  uint32_t seed = 7;
  while (out.size() < size) {
    seed = seed * 1103515245 + 12345;
    const char* w = kWords[(seed >> 16) % 10];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(size);
  return out;
}

uint8_t HeaderAlgorithm(test::TTestDatabase& db, int32_t startPageNo) {
  TVDBPageRef page(db.Pm.get(), db.Pm->GetPage(kSchemaSessionID, startPageNo));
  return TVDBChainHeader::Decode(page->Data()).Algorithm;
}

struct TRoundTrip {
  const char* Name;
  uint8_t Algorithm;
  int Mode;
  size_t Size;
};

void PrintTo(const TRoundTrip& c, std::ostream* os) { *os << c.Name; }

class EngineChainCompression : public ::testing::TestWithParam<TRoundTrip> {};

TEST_P(EngineChainCompression, ReadsBackAfterReopenWithTheAlgorithmInItsHeader) {
  const TRoundTrip& c = GetParam();
  test::TFaultFileSystem fs;
  test::TTestDatabase db(&fs, "/db/notebook.vik");
  db.Create();
  const std::vector<uint8_t> text = SampleText(c.Size);
  int32_t start;
  {
    TVDBInternalDBTransactedAccessFile chain(db.Pm.get(), format::ptTableMetaData);
    start = chain.CreateFile(kSchemaSessionID);
    chain.WriteFile(kSchemaSessionID, text.data(), c.Mode, c.Algorithm,
                    static_cast<int32_t>(text.size()));
    db.Pm->ApplyChanges(kSchemaSessionID);
  }
  db.Open();
  TVDBInternalDBTransactedAccessFile chain(db.Pm.get(), format::ptTableMetaData);
  chain.OpenFile(start);
  // Empty content is stored plain whatever was asked for: the coders refuse empty input.
  EXPECT_EQ(HeaderAlgorithm(db, start), c.Size == 0 ? uint8_t{acaNone} : c.Algorithm);
  const auto size = chain.GetFileSize(kSchemaSessionID);
  EXPECT_EQ(size.PlainSize, static_cast<int32_t>(c.Size));
  if (c.Size > 1000) {
    EXPECT_LT(size.StoredSize, size.PlainSize / 2);
  }
  EXPECT_EQ(chain.ReadAll(kSchemaSessionID), text);
  // A partial read gives the first bytes of the plain content.
  if (c.Size >= 10) {
    std::vector<uint8_t> head(10);
    chain.ReadFile(kSchemaSessionID, head.data(), false, 10);
    EXPECT_EQ(head, std::vector<uint8_t>(text.begin(), text.begin() + 10));
  }
}

INSTANTIATE_TEST_SUITE_P(Contents, EngineChainCompression,
                         ::testing::Values(TRoundTrip{"Bzip2Mode9ManyPages", acaBZIP, 9, 50000},
                                           TRoundTrip{"Bzip2Mode1", acaBZIP, 1, 5000},
                                           TRoundTrip{"Bzip2OneByte", acaBZIP, 5, 1},
                                           TRoundTrip{"Bzip2Empty", acaBZIP, 9, 0},
                                           TRoundTrip{"ZlibMode1", acaZLIB, 1, 50000},
                                           TRoundTrip{"ZlibModeOutOfRangeClamped", acaZLIB, 0,
                                                      3000}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Content that bzip2 shrinks past the ratio the reader accepts is written with zlib instead, so
// that a chain this engine wrote always reads back.
TEST(EngineChainCompressionBound, RepetitiveContentBeyondTheBzip2BoundIsKeptInZlib) {
  test::TFaultFileSystem fs;
  test::TTestDatabase db(&fs, "/db/notebook.vik");
  db.Create();
  const std::vector<uint8_t> zeros(size_t{65} << 20, 0);
  TVDBInternalDBTransactedAccessFile chain(db.Pm.get(), format::ptTableMetaData);
  const int32_t start = chain.CreateFile(kSchemaSessionID);
  chain.WriteFile(kSchemaSessionID, zeros.data(), 9, acaBZIP, static_cast<int32_t>(zeros.size()));
  EXPECT_EQ(HeaderAlgorithm(db, start), acaZLIB);
  EXPECT_EQ(chain.ReadAll(kSchemaSessionID), zeros);
}

struct THostile {
  const char* Name;
  // Applied to the decoded header of a chain holding 20,000 bytes of text in bzip2 mode 9.
  void (*Damage)(TVDBChainHeader& header);
  int NativeError;
  const char* Says;
};

void PrintTo(const THostile& c, std::ostream* os) { *os << c.Name; }

class EngineChainHostileHeader : public ::testing::TestWithParam<THostile> {};

TEST_P(EngineChainHostileHeader, FailsWithTheChainErrorAndItsCause) {
  test::TFaultFileSystem fs;
  test::TTestDatabase db(&fs, "/db/notebook.vik");
  db.Create();
  const std::vector<uint8_t> text = SampleText(20000);
  TVDBInternalDBTransactedAccessFile chain(db.Pm.get(), format::ptTableMetaData);
  const int32_t start = chain.CreateFile(kSchemaSessionID);
  chain.WriteFile(kSchemaSessionID, text.data(), 9, acaBZIP, static_cast<int32_t>(text.size()));
  {
    TVDBPageRef page(db.Pm.get(), db.Pm->GetPage(kSchemaSessionID, start));
    TVDBChainHeader header = TVDBChainHeader::Decode(page->Data());
    GetParam().Damage(header);
    header.Encode(page->Data());
    page->SetDirty();
  }
  for (const bool readAll : {true, false}) {
    SCOPED_TRACE(readAll ? "ReadAll" : "ReadFile");
    try {
      std::vector<uint8_t> buffer(100);
      if (readAll)
        chain.ReadAll(kSchemaSessionID);
      else
        chain.ReadFile(kSchemaSessionID, buffer.data(), false, 100);
      ADD_FAILURE() << "no error";
    } catch (const EVDBException& e) {
      EXPECT_EQ(e.NativeError(), GetParam().NativeError) << e.what();
      EXPECT_NE(e.Text().find(GetParam().Says), std::string::npos) << e.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, EngineChainHostileHeader,
    ::testing::Values(THostile{"UnknownAlgorithm", [](TVDBChainHeader& h) { h.Algorithm = 7; },
                               errors::kErrChainDecompression, "Unknown compression algorithm 7"},
                      THostile{"Ppm", [](TVDBChainHeader& h) { h.Algorithm = acaPPM; },
                               errors::kErrChainDecompression, "PPM Decompression error"},
                      THostile{"Bzip2BytesNamedZlib",
                               [](TVDBChainHeader& h) { h.Algorithm = acaZLIB; },
                               errors::kErrChainDecompression,
                               "Possible table corruption (Decompress buffer"},
                      THostile{"PlainSizeTooLarge", [](TVDBChainHeader& h) { h.PlainSize += 1; },
                               errors::kErrChainDecompression, "UncompSize"},
                      THostile{"PlainSizeTooSmall", [](TVDBChainHeader& h) { h.PlainSize -= 1; },
                               errors::kErrChainDecompression, "UncompSize"},
                      THostile{"StoredSizeCut", [](TVDBChainHeader& h) { h.StoredSize /= 2; },
                               errors::kErrChainDecompression, "Possible table corruption"},
                      // A bzip2 chain may declare up to 64 MiB from a few bytes, never more than
                      // that and the ratio allow: refused before anything is allocated for it.
                      THostile{"Bzip2PlainBeyondItsBound",
                               [](TVDBChainHeader& h) { h.PlainSize = (64 << 20) + 1; },
                               errors::kErrChainDamaged, "is damaged"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vdb
