// Failures of TChmDocument: exact texts, a write failure at every write, Close() and destructor
// semantics, and the open modes.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <cerrno>

#include "chm_fixture.h"
#include "export/TChmDocument/chm_reader.h"

namespace qp::chmtest {
namespace {

// Runs `step` and returns the text of the EChmError it throws, or "(no error)" when it throws
// none. A missing failure then shows up in EXPECT_EQ as a readable mismatch instead of an uncaught
// exit. Exceptions of any other type are not caught and still end the test.
QString ErrorOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const EChmError& e) {
    return e.Message();
  }
  return "(no error)";
}

// Opening WriteOnly truncates, so an existing file gets exactly `bytes`. On an open failure,
// ASSERT_TRUE returns only from this helper, and the calling test goes on with the file unwritten.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// A file that cannot be opened reads as an empty array, so a missing target fails the byte
// comparisons instead of throwing.
QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file sink whose `failAt`-th write or finish fails with ENOSPC; counts the calls.
class TFaultSink final : public chm::IChmByteSink {
 public:
  // `calls` and `reached` belong to the caller and must outlive the sink. Write and Finish share
  // one counter, so `failAt` numbers both kinds of call in the order the document makes them.
  TFaultSink(const QString& target, int failAt, int* calls, bool* reached)
      : FInner(target), FFailAt(failAt), FCalls(calls), FReached(reached) {}
  void Write(uint64_t offset, const char* data, uint64_t size) override {
    Step();
    FInner.Write(offset, data, size);
  }
  void Finish() override {
    Step();
    FInner.Finish();
  }
  // Discard and TemporaryPath bypass Step, so they are neither counted nor failed. Cleanup after
  // an injected fault therefore runs normally.
  void Discard() noexcept override { FInner.Discard(); }
  QString TemporaryPath() const override { return FInner.TemporaryPath(); }

 private:
  // The counter is incremented before the comparison, so failAt 1 fails the very first call.
  // failAt 0 never matches, which lets a dry run count every call. The throw comes before the
  // inner sink is touched, so the failing write never reaches the file.
  void Step() {
    if (++*FCalls == FFailAt) {
      *FReached = true;
      throw EChmError(chm::ErrnoReason(ENOSPC));
    }
  }
  chm::TChmFileSink FInner;
  int FFailAt;
  int* FCalls;
  bool* FReached;
};

using ChmErrors = ChmFixture;

// Each expected text nests two contexts, the AddBuf step and the Create stream step. Both name the
// document path, a backslash and the name exactly as it was passed.
TEST_F(ChmErrors, StreamNamesThatAreRefusedWithTheirTexts) {
  const QString chm = Path("names.chm");
  TChmDocument doc(chm, omCreateWrite, 1252);
  doc.AddBuf("Page.htm", "x", 1);
  const struct {
    QString name;
    const char* reason;
  } cases[] = {
      {"", "Not a valid name value"},
      {"tab\there.htm", "Not a valid name value"},
      {"del\x7F.htm", "Not a valid name value"},
      {QString("half") + QChar(0xD800) + ".htm", "Not a valid name value"},
      {QString("low") + QChar(0xDC00) + ".htm", "Not a valid name value"},
      {"::DataSpace/NameList", "Not a valid name value"},
      {"folder/", "Not a valid name value"},
      {"folder\\", "Not a valid name value"},
      {QString(256, QChar('n')), "Not a valid name value"},
      {QString(128, QChar(0x0416)), "Not a valid name value"},  // 256 UTF-8 bytes
      {"Page.htm", "The name specified for the storage object already exists"},
      {"PAGE.HTM", "The name specified for the storage object already exists"},
      {"/page.htm", "The name specified for the storage object already exists"},
      {"#ITBITS", "The name specified for the storage object already exists"},
  };
  // The 128 copies of U+0416 take two UTF-8 bytes each, 256 in all, one over the limit. "PAGE.HTM"
  // and "/page.htm" clash with "Page.htm": the clash check ignores ASCII case and a leading slash.
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { doc.AddBuf(c.name, "y", 1); }),
              "Add buffer to \"" + chm + "\\" + c.name + "\": Create stream \"" + chm + "\\" +
                  c.name + "\": " + c.reason)
        << c.name.toStdString();
  }
  // The longest names and a name differing in a non-ASCII letter's case are taken.
  doc.AddBuf(QString(255, QChar('n')), "a", 1);
  // 127 two-byte letters plus "n" come to 255 UTF-8 bytes, the most a name may take.
  doc.AddBuf(QString(127, QChar(0x0416)) + "n", "b", 1);
  // The two names differ only in the case of a Cyrillic letter. Both are accepted, unlike
  // "PAGE.HTM" above.
  doc.AddBuf(QString::fromUtf8("Ёж.htm"), "c", 1);
  doc.AddBuf(QString::fromUtf8("ёж.htm"), "d", 1);
  doc.Close();
  chm::TChmReader reader(chm, true);
  // Stored names carry a leading slash. The refused adds of "y" under clashing names left the
  // first stream's "x" untouched.
  EXPECT_EQ(reader.Read(*reader.Find("/Page.htm")), QByteArray("x"));
  // Reading "d" shows that the second Cyrillic name made an entry of its own and did not overwrite
  // "c".
  EXPECT_EQ(reader.Read(*reader.Find(QString::fromUtf8("/ёж.htm").toUtf8())), QByteArray("d"));
}

TEST_F(ChmErrors, SourcesThatCannotBeRead) {
  const QString chm = Path("sources.chm");
  TChmDocument doc(chm, omCreateWrite, 1252);
  const QString missing = Path("missing.htm");
  EXPECT_EQ(ErrorOf([&] { doc.AddFile("a.htm", missing); }),
            "Add file \"" + missing + "\" to \"" + chm + "\\a.htm\": No such file or directory");
  EXPECT_EQ(ErrorOf([&] { doc.AddRes("b.bin", "CODE", "D9999"); }),
            "Add resource \"CODE\\D9999\" to \"" + chm +
                "\\b.bin\": The specified resource name cannot be found in the image file");
  // The buffer is never opened. Only the prefix of the text is checked, because its reason comes
  // from the stream.
  QBuffer closed;
  EXPECT_TRUE(ErrorOf([&] {
                doc.AddStream("c.htm", closed);
              }).startsWith("Write stream \"" + chm + "\\c.htm\": "));
  // A failed add leaves its name free and the file whole.
  WriteFile(Path("a.htm"), "page a");
  doc.AddFile("a.htm", Path("a.htm"));
  QByteArray bytes("from a stream");
  QBuffer stream(&bytes);
  stream.open(QIODevice::ReadOnly);
  // The stream is left at offset 5. The check below expects the whole buffer, so AddStream reads
  // from the start whatever the position.
  stream.seek(5);
  doc.AddStream("c.htm", stream);
  doc.AddRes("b.bin", "CODE", "D4006");
  doc.Close();
  chm::TChmReader reader(chm, true);
  EXPECT_EQ(reader.Read(*reader.Find("/a.htm")), QByteArray("page a"));
  EXPECT_EQ(reader.Read(*reader.Find("/c.htm")), bytes) << "copied from the stream's start";
  EXPECT_EQ(reader.Read(*reader.Find("/b.bin")).size(), 16);
}

// After Close, the document refuses adds with "Access denied" rather than reopening the file.
TEST_F(ChmErrors, AddsAfterCloseAndInReadModeAreDenied) {
  const QString chm = Path("closed.chm");
  TChmDocument doc(chm, omCreateReadWrite, 1252);
  doc.AddBuf("a.htm", "a", 1);
  doc.Close();
  const QString denied =
      "Add buffer to \"" + chm + "\\b.htm\": Create stream \"" + chm + "\\b.htm\": Access denied";
  EXPECT_EQ(ErrorOf([&] { doc.AddBuf("b.htm", "b", 1); }), denied);
  // Calling Close again after the first one must not throw or rewrite the file.
  doc.Close();  // a second Close does nothing

  // A document opened with omOpenRead refuses the same add with the same text.
  TChmDocument reader(chm, omOpenRead, 1252);
  EXPECT_EQ(ErrorOf([&] { reader.AddBuf("b.htm", "b", 1); }), denied);
  // Write fails on its first header stream, #STRINGS, and reports it inside the "Write headers"
  // context.
  EXPECT_EQ(ErrorOf([&] { reader.Write(); }), "Write headers to \"" + chm + "\": Add buffer to \"" +
                                                  chm + "\\#STRINGS\": Create stream \"" + chm +
                                                  "\\#STRINGS\": Access denied");
  reader.Close();
  // The refused Write and the Close of the read-mode document added nothing to the file.
  EXPECT_EQ(chm::TChmReader(chm, true).Entries().size(), 8u) << "a.htm and the system entries";
}

TEST_F(ChmErrors, FilesThatCannotBeOpened) {
  const QString missing = Path("missing.chm");
  const QString text = Path("text.chm");
  WriteFile(text, QByteArray(500, 'x'));
  const QString chm = Path("good.chm");
  WriteChm(chm, {{"a.htm", QByteArray(70000, 'a')}}, [](TChmDocument& d) { d.Write(); });
  const QByteArray good = ReadFile(chm);
  const QString cut = Path("cut.chm");
  // Dropping the last 100 bytes makes the file size disagree with the size its header records.
  WriteFile(cut, good.left(good.size() - 100));
  const QString bent = Path("bent.chm");
  QByteArray bentBytes = good;
  bentBytes[bentBytes.size() - 4096 + 2] = 'X';  // the signature of the last directory chunk
  WriteFile(bent, bentBytes);
  const struct {
    QString path;
    const char* reason;
  } cases[] = {
      {missing, "The object with the specified name does not exist"},
      {text, "The file is not a compiled help file"},
      {cut, "The compiled help file is damaged: the file size does not match its header"},
      {bent, "The compiled help file is damaged: chunk 0 is not a listing"},
      {Work(), "The file is not a compiled help file"},
  };
  for (const auto& c : cases) {
    // Read and read-write opens give the same text for each bad file.
    for (TChmOpenMode mode : {omOpenRead, omOpenReadWrite}) {
      EXPECT_EQ(ErrorOf([&] { TChmDocument(c.path, mode, 1252); }),
                "Open storage \"" + c.path + "\": " + c.reason)
          << c.path.toStdString();
    }
  }
  // Opening the cut file read-write and failing did not truncate or rewrite it.
  EXPECT_EQ(ReadFile(cut), good.left(good.size() - 100)) << "a refused file keeps its bytes";
  EXPECT_EQ(ErrorOf([&] { TChmDocument(Path("no/such/folder/x.chm"), omCreateWrite, 1252); }),
            "Create storage \"" + Path("no/such/folder/x.chm") + "\": No such file or directory");
}

TEST_F(ChmErrors, WriteFailureAtEveryWriteKeepsTheOldTarget) {
  const QString chm = Path("target.chm");
  const QByteArray old = "the old target's bytes";
  const TFiles files = {
      {"a.htm", QByteArray(40000, 'a')}, {"b.bin", QByteArray(100000, 'b')}, {"c.htm", "c"}};
  auto build = [&](int failAt, int* calls, bool* reached) {
    TChmDocument doc(chm, omCreateReadWrite, 1252, [&](const QString& target) {
      return std::make_unique<TFaultSink>(target, failAt, calls, reached);
    });
    for (auto it = files.begin(); it != files.end(); ++it) {
      doc.AddBuf(it.key(), it.value().constData(), it.value().size());
    }
    doc.SetTitle("T");
    doc.Write();
    doc.Close();
  };
  // A dry run with failAt 0 never fails. It leaves in `total` the number of Write and Finish calls
  // that one full build makes.
  int total = 0;
  bool never = false;
  WriteFile(chm, old);
  build(0, &total, &never);
  // Six or more calls guarantee that the loop injects faults at several distinct points.
  ASSERT_GT(total, 5);
  for (int failAt = 1; failAt <= total; ++failAt) {
    SCOPED_TRACE(failAt);
    // The old bytes are written again before each round, so every round starts from the same
    // target.
    WriteFile(chm, old);
    int calls = 0;
    bool reached = false;
    const QString error = ErrorOf([&] { build(failAt, &calls, &reached); });
    EXPECT_TRUE(reached) << "the fault was injected";
    // Depending on `failAt`, the fault surfaces in an AddBuf, in Write's headers or in Close.
    EXPECT_TRUE(error.endsWith(": No space left on device")) << error.toStdString();
    EXPECT_TRUE(error.startsWith("Add buffer to \"" + chm + "\\") ||
                error.startsWith("Write headers to \"" + chm + "\": ") ||
                error == "Close storage \"" + chm + "\": No space left on device")
        << error.toStdString();
    // Whichever call fails, the target keeps its old bytes. The folder, listed with hidden files
    // too, holds no leftover temporary file.
    EXPECT_EQ(ReadFile(chm), old);
    EXPECT_EQ(QDir(Work()).entryList(QDir::Files | QDir::Hidden), QStringList{"target.chm"});
  }
}

TEST_F(ChmErrors, DestroyedWithoutCloseLeavesTheTargetAlone) {
  const QString chm = Path("kept.chm");
  WriteFile(chm, "keep me");
  {
    TChmDocument doc(chm, omCreateWrite, 1252);
    doc.AddBuf("big.bin", QByteArray(200000, 'z').constData(), 200000);
    // While the document is open, its content lives in a second file beside the target.
    EXPECT_EQ(QDir(Work()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "temporary file";
  }
  // Destruction without Close keeps the old target and removes that second file.
  EXPECT_EQ(ReadFile(chm), QByteArray("keep me"));
  EXPECT_EQ(QDir(Work()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.chm"});
}

TEST_F(ChmErrors, OpenReadWriteAddsAndKeepsEarlierStreams) {
  const QString chm = Path("grow.chm");
  TFiles first = {{"a.htm", QByteArray(32769, 'a')}, {"empty.txt", ""}, {"b.htm", "bee"}};
  WriteChm(chm, first, [](TChmDocument& d) {
    d.SetTitle("First");
    d.Write();
  });
  const chm::TChmReader before(chm, true);
  std::map<QByteArray, QByteArray> earlier;
  for (const chm::TChmEntry& e : before.Entries()) {
    // Only entries whose names start with a slash are collected for the comparison after
    // reopening.
    if (e.Name.startsWith("/")) earlier[e.Name] = before.Read(e);
  }
  {
    TChmDocument doc(chm, omOpenReadWrite, 1252);
    // "B.HTM" clashes with the b.htm read from the existing file, so streams loaded at open count
    // in the clash check.
    EXPECT_EQ(ErrorOf([&] { doc.AddBuf("B.HTM", "x", 1); }),
              "Add buffer to \"" + chm + "\\B.HTM\": Create stream \"" + chm +
                  "\\B.HTM\": The name specified for the storage object already exists");
    doc.AddBuf("c.htm", QByteArray(70000, 'c').constData(), 70000);
    doc.Close();
  }
  const chm::TChmReader after(chm, true);
  // Each earlier entry, header streams included, is still found with identical bytes after the
  // second Close.
  for (const auto& [name, bytes] : earlier) {
    const auto entry = after.Find(name);
    ASSERT_TRUE(entry.has_value()) << name.toStdString();
    EXPECT_EQ(after.Read(*entry), bytes) << name.toStdString();
  }
  // The added c.htm joins the expected set, and independent readers and libmspack's index lookup
  // must all find it.
  first.insert("c.htm", QByteArray(70000, 'c'));
  ExpectEveryReaderExtracts(chm, first);
  ExpectLibmspackFinds(chm, first, first.keys());
}

}  // namespace
}  // namespace qp::chmtest
