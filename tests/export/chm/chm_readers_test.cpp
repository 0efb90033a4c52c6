// Files written by TChmDocument, read back by independent readers: every stream byte-identical
// and found by name through the directory index.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>

#include "chm_fixture.h"
#include "export/TChmDocument/chm_reader.h"

namespace qp::chmtest {
namespace {

// xorshift32 gives repeatable, hard-to-compress bytes from a seed, keeping the low byte of each
// step. Multiplying the seed and adding 1 spreads nearby seeds apart, and seed 0 still starts from
// the nonzero state 1.
QByteArray Pattern(qsizetype size, uint32_t seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  uint32_t x = seed * 2654435761u + 1;
  for (qsizetype i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<char>(x);
  }
  return bytes;
}

// Width 64 + seed gives each picture its own size, and the hue seed * 37 mod 360 its own colour;
// for example, seed 10 gives hue 10. The image is encoded in memory in the given format.
QByteArray Picture(const char* format, int seed) {
  QImage image(64 + seed, 48, QImage::Format_RGB32);
  image.fill(QColor::fromHsv(seed * 37 % 360, 200, 200));
  QPainter(&image).drawEllipse(4, 4, 40, 30);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

using ChmReaders = ChmFixture;

// Builds 40 pages of growing size, each linking a PNG, with a JPEG added for every fourth page: 92
// streams with the two sitemap files, written with the full set of window and pane options.
TEST_F(ChmReaders, BuildersFileReadsBackInEveryReader) {
  TFiles files;
  for (int i = 1; i <= 40; ++i) {
    // Two-digit zero padding (01.htm … 40.htm) makes the map's name order match the page numbers.
    const QString page = QString("%1.htm").arg(i, 2, 10, QChar('0'));
    // Each page holds i * 1711 pattern bytes as Base64, about 4/3 as long, so page 40 carries
    // about 91,000 characters.
    files.insert(page, "<html><body><h1>Section " + QByteArray::number(i) + "</h1>" +
                           Pattern(i * 1711, i).toBase64() + "<img src=\"img" +
                           QByteArray::number(i) + "_1.png\"></body></html>");
    files.insert(QString("img%1_1.png").arg(i), Picture("PNG", i));
    if (i % 4 == 0) files.insert(QString("img%1_2.jpg").arg(i), Picture("JPEG", i));
  }
  files.insert("index.hhc",
               "<HTML><BODY><UL>\r\n<LI> <OBJECT type=\"text/sitemap\">\r\n"
               "<param name=\"Name\" value=\"Section 1\">\r\n"
               "<param name=\"Local\" value=\"01.htm\">\r\n</OBJECT>\r\n</UL>"
               "</BODY></HTML>\r\n");
  // The index reuses the contents sitemap text, so both named files exist and hold valid sitemap
  // markup.
  files.insert("index.hhk", files.value("index.hhc"));
  const QString chm = Path("builder.chm");
  WriteChm(chm, files, [](TChmDocument& doc) {
    doc.SetCompiler("Vesk Quillpad");
    doc.SetTitle("Notebook of Reports");
    doc.SetDefaultFile("01.htm");
    doc.SetTocFile("index.hhc");
    doc.SetIndexFile("index.hhk");
    doc.SetPaneTocTab(true);
    doc.SetPaneIndexTab(true);
    doc.SetPaneFavTab(true);
    doc.SetBorder(true);
    doc.SetLangID(0x0409);
    doc.SetMenu(true);
    doc.SetToolbar(true);
    doc.SetToolbarCaptions(true);
    doc.SetOnTop(false);
    doc.SetMaximized(false);
    doc.SetRemember(true);
    doc.SetButtons({cbExpand, cbBack, cbForward, cbPrint, cbOptions});
    doc.SetPaneDefaultTab(0);
    doc.SetLeft(50);
    doc.SetTop(50);
    doc.SetWidth(1024);
    doc.SetHeight(768);
    doc.SetPaneWidth(240);
    doc.Write();
  });

  ExpectEveryReaderExtracts(chm, files);
  // With the default extractEvery of 1, libmspack extracts and compares every stream, not just its
  // length.
  ExpectLibmspackFinds(chm, files, files.keys());
  for (const QString& name : {QString("01.htm"), QString("img17_1.png"), QString("img40_2.jpg"),
                              QString("index.hhc"), QString("index.hhk")}) {
    // Names spot-checked through libchm's index lookup: the first page, a middle picture, the last
    // JPEG and both sitemap files.
    EXPECT_EQ(FindWithLibchm(chm, name, Work()), files.value(name)) << name.toStdString();
  }
  QByteArray system;
  ASSERT_EQ(RunProgram("chmls", {"printsystem", chm}, &system), 0);
  for (const char* shown : {"Notebook of Reports", "01.htm", "index.hhc", "index.hhk"}) {
    EXPECT_TRUE(system.contains(shown)) << shown << "\n" << system.toStdString();
  }
  QByteArray windows;
  ASSERT_EQ(RunProgram("chmls", {"printwindows", chm}, &windows), 0);
  EXPECT_TRUE(windows.contains("Notebook of Reports")) << windows.toStdString();
  EXPECT_TRUE(windows.contains("Quillpd")) << windows.toStdString();
}

// Sizes just below, at and just above 32768 bytes, one more than twice that, a 5 MiB stream in a
// subfolder, and an empty one.
TEST_F(ChmReaders, EdgeSizesAndNamesReadBackInEveryReader) {
  TFiles files;
  const struct {
    const char* name;
    qsizetype size;
  } sizes[] = {{"empty.txt", 0},
               {"one.bin", 1},
               {"frame-1.bin", 32767},
               {"frame.bin", 32768},
               {"frame+1.bin", 32769},
               {"two-frames+1.bin", 65537},
               {"big/five-mb.bin", 5 * 1024 * 1024}};
  uint32_t seed = 1;
  for (const auto& s : sizes) files.insert(s.name, Pattern(s.size, seed++));
  // Names with spaces, characters that mean something in URLs or markup, non-Latin letters, deep
  // folders, upper case and leading punctuation.
  const QStringList names = {"with space.htm",
                             "hash#mark.htm",
                             "per%cent.htm",
                             "and&amp.htm",
                             "quote\"d.htm",
                             "apos'trophe.htm",
                             QString::fromUtf8("Кириллица.htm"),
                             QString::fromUtf8("中文页面.htm"),
                             QString(246, QChar('n')) + ".htm",
                             "deep/er/folder/page.htm",
                             "UPPER.HTM",
                             "_under.htm",
                             "~tilde.htm"};
  for (const QString& name : names) {
    // seed is 8 after the size loop, so the first name gets 156 bytes, and each later one 7 bytes
    // more.
    files.insert(name, Pattern(100 + seed * 7, seed));
    ++seed;
  }
  // 246 'n' characters plus ".htm" must be exactly 250 UTF-8 bytes, so the longest name keeps a
  // fixed length.
  ASSERT_EQ((QString(246, QChar('n')) + ".htm").toUtf8().size(), 250);
  const QString chm = Path("edges.chm");
  WriteChm(chm, files, [](TChmDocument& doc) { doc.Write(); });

  ExpectEveryReaderExtracts(chm, files);
  ExpectLibmspackFinds(chm, files, files.keys());
  for (const QString& name : files.keys()) {
    // test_chmLib reports a stream of 0 bytes as a failed retrieval; libmspack covers those.
    if (files.value(name).isEmpty()) continue;
    EXPECT_EQ(FindWithLibchm(chm, name, Work()), files.value(name)) << name.toStdString();
  }
}

// 100,000 names spread over 100 section folders (i / 1000, padded to 000 … 099), each stream
// holding its own number as text.
TEST_F(ChmReaders, HundredThousandFilesAllResolveByName) {
  TFiles files;
  for (int i = 0; i < 100000; ++i) {
    // Long names make the listing long enough for two levels of index chunks.
    files.insert(QString("topics/section-%1/page-%2-of-the-long-notebook.htm")
                     .arg(i / 1000, 3, 10, QChar('0'))
                     .arg(i, 6, 10, QChar('0')),
                 QByteArray::number(i));
  }
  const QString chm = Path("many.chm");
  WriteChm(chm, files);

  chm::TChmReader reader(chm, true);
  EXPECT_EQ(reader.DirectoryDepth(), 3u) << "listing, and index chunks at two levels";
  int notFound = 0;
  for (auto it = files.begin(); it != files.end(); ++it) {
    const auto entry = reader.Find(("/" + it.key()).toUtf8());
    // Misses and wrong bytes are counted rather than asserted one by one, so a failure reports a
    // single number.
    if (!entry || reader.Read(*entry) != it.value()) ++notFound;
  }
  EXPECT_EQ(notFound, 0);
  // Every name through libmspack's index search; the bytes of one stream in 500.
  ExpectLibmspackFinds(chm, files, files.keys(), 500);
  const QStringList keys = files.keys();
  // A step of 9973 samples 11 names (0, 9973, …, 99730); the last name is checked on its own
  // below.
  for (int i = 0; i < keys.size(); i += 9973) {
    EXPECT_EQ(FindWithLibchm(chm, keys[i], Work()), files.value(keys[i])) << keys[i].toStdString();
  }
  EXPECT_EQ(FindWithLibchm(chm, keys.last(), Work()), files.value(keys.last()));
  for (const auto& extract : {&ExtractWithLibchm, &ExtractWith7zip}) {
    QString error;
    const auto got = extract(chm, Work(), &error);
    ASSERT_TRUE(got.has_value()) << error.toStdString();
    EXPECT_EQ(Differences(files, *got, false), QStringList());
  }
  // chmls takes minutes to extract 100,000 streams: it lists them all and extracts by name.
  QByteArray listing;
  ASSERT_EQ(RunProgram("chmls", {"list", chm}, &listing), 0);
  int listed = 0;
  for (const QByteArray& line : listing.split('\n')) {
    // In each listing line, the name is taken from the " /topics/" match; slash + 2 skips the
    // space and the leading "/", so the rest can be matched against the map's keys.
    const qsizetype slash = line.indexOf(" /topics/");
    if (slash >= 0 && files.contains(QString::fromUtf8(line.mid(slash + 2).trimmed()))) ++listed;
  }
  EXPECT_EQ(listed, files.size());
  // A step of 24989 extracts 5 streams (0, 24989, 49978, 74967, 99956), each written over the same
  // output file.
  for (int i = 0; i < keys.size(); i += 24989) {
    const QString out = Path("chmls-one");
    ASSERT_EQ(RunProgram("chmls", {"extract", chm, "/" + keys[i], out}), 0);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), files.value(keys[i])) << keys[i].toStdString();
  }
}

}  // namespace
}  // namespace qp::chmtest
