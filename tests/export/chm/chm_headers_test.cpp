// The header streams TChmDocument writes: #WINDOWS fields, #STRINGS offsets, #SYSTEM records
// and the fixed streams, read back from the written file.
#include <QDateTime>
#include <QFile>

#include "chm_fixture.h"
#include "export/TChmDocument/chm_bytes.h"
#include "export/TChmDocument/chm_reader.h"

namespace qp::chmtest {
namespace {

// One #SYSTEM record: its code and the bytes its length field covers. The defaulted == lets whole
// records be compared.
struct TRecord {
  uint16_t Code;
  QByteArray Data;
  bool operator==(const TRecord&) const = default;
};

// After the 4-byte version field, each record is a 2-byte code, a 2-byte length and that many
// bytes. A record with code 9 and length 14 takes 18 bytes, moving `pos` from 4 to 22. The loop
// stops once fewer than 4 bytes remain. The final check catches leftover bytes or a last length
// running past the end, which would leave `pos` beyond the size.
std::vector<TRecord> Records(const QByteArray& system) {
  std::vector<TRecord> records;
  EXPECT_GE(system.size(), 4);
  EXPECT_EQ(chm::GetU32(system.constData()), 2u) << "version";
  qsizetype pos = 4;
  while (pos + 4 <= system.size()) {
    const uint16_t code = chm::GetU16(system.constData() + pos);
    const uint16_t length = chm::GetU16(system.constData() + pos + 2);
    records.push_back({code, system.mid(pos + 4, length)});
    pos += 4 + length;
  }
  EXPECT_EQ(pos, system.size()) << "records fill the stream exactly";
  return records;
}

// The codes in the order the records appear in the stream.
std::vector<uint16_t> Codes(const std::vector<TRecord>& records) {
  std::vector<uint16_t> codes;
  for (const TRecord& r : records) codes.push_back(r.Code);
  return codes;
}

class ChmHeaders : public ChmFixture {
 protected:
  // Writes a help file with `setup` applied before Write and reads the header streams back.
  void Build(const std::function<void(TChmDocument&)>& setup, int codePage = 1252) {
    const QString chm = Path("headers.chm");
    // The file times taken before and after the write bracket the timestamp that the writer stores
    // in record 4.
    FBefore = chm::CurrentFileTime();
    {
      TChmDocument doc(chm, omCreateWrite, codePage);
      if (setup) setup(doc);
      doc.Write();
      doc.Close();
    }
    FAfter = chm::CurrentFileTime();
    chm::TChmReader reader(chm, true);
    for (const char* name : {"#WINDOWS", "#STRINGS", "#SYSTEM", "#IDXHDR", "#TOPICS", "#URLSTR",
                             "#URLTBL", "$OBJINST"}) {
      // Stream names are looked up with a leading slash. A missing stream returns from Build with
      // the fields only partly filled.
      const auto entry = reader.Find(QByteArray("/") + name);
      ASSERT_TRUE(entry.has_value()) << name;
      FStreams[name] = reader.Read(*entry);
    }
    // FromBytes gives no value when the bytes cannot be parsed as a window header.
    const auto windows = TChmWindowsHeader::FromBytes(FStreams["#WINDOWS"]);
    ASSERT_TRUE(windows.has_value());
    FWin = *windows;
    FRecords = Records(FStreams["#SYSTEM"]);
  }

  // The zero-terminated string of #STRINGS at `offset`.
  QByteArray StringAt(uint32_t offset) const {
    const QByteArray& s = FStreams.at("#STRINGS");
    // The string runs from `offset` to the next zero byte. If no zero follows, the length is
    // negative and mid returns the rest of the stream.
    return s.mid(offset, s.indexOf('\0', offset) - offset);
  }

  std::map<std::string, QByteArray> FStreams;
  TChmWindowsHeader FWin;
  std::vector<TRecord> FRecords;
  TChmFileTime FBefore = 0, FAfter = 0;
};

TEST_F(ChmHeaders, FreshWriterHasTheWindowTemplateValues) {
  Build({});
  EXPECT_EQ(FStreams["#WINDOWS"].size(), 196);
  EXPECT_EQ(FWin.ValidMembers, 0x277Eu);
  EXPECT_EQ(FWin.Properties, 0x120u);
  EXPECT_EQ(FWin.Left, 1u);
  EXPECT_EQ(FWin.Top, 1u);
  EXPECT_EQ(FWin.Right, 400u);
  EXPECT_EQ(FWin.Bottom, 300u);
  EXPECT_EQ(FWin.ShowState, 1u);
  EXPECT_EQ(FWin.ExStyle, 0u);
  EXPECT_EQ(FWin.ToolbarFlags, 0u);
  EXPECT_EQ(FWin.TypeName, 1u);
  // Offset 0 of #STRINGS is its leading zero byte, the empty string. The first real string
  // therefore starts at 1.
  EXPECT_EQ(StringAt(1), QByteArray("Quillpd"));
  // An empty title: caption offset 0 and no record 3; no page, contents or index records.
  EXPECT_EQ(FWin.Caption, 0u);
  EXPECT_EQ(FStreams["#STRINGS"], QByteArray("\0Quillpd\0", 9));
  // With no title, default file, contents or index, only records 9, 4 and 5 are written, in that
  // order.
  EXPECT_EQ(Codes(FRecords), (std::vector<uint16_t>{9, 4, 5}));
  EXPECT_EQ(FRecords[0].Data, QByteArray("Vesk Quillpad\0", 14));
  EXPECT_EQ(FRecords[2].Data, QByteArray("Quillpd\0", 8));
  // Record 4 is 28 bytes: a 2-byte language id, 18 zero bytes, then an 8-byte file time at offset
  // 20 (20 + 8 = 28).
  ASSERT_EQ(FRecords[1].Data.size(), 28);
  EXPECT_EQ(chm::GetU16(FRecords[1].Data.constData()), 1033);
  EXPECT_EQ(FRecords[1].Data.mid(2, 18), QByteArray(18, '\0'));
  const uint64_t stamp = chm::GetU64(FRecords[1].Data.constData() + 20);
  EXPECT_GE(stamp, FBefore);
  EXPECT_LE(stamp, FAfter);
}

TEST_F(ChmHeaders, BuilderSettingsGiveStringsOffsetsAndRecords) {
  Build([](TChmDocument& doc) {
    doc.SetCompiler("Vesk Quillpad");
    doc.SetTitle("My Notes");
    doc.SetDefaultFile("pages\\01.htm");
    doc.SetTocFile("index.hhc");
    doc.SetIndexFile("index.hhk");
    doc.SetPaneTocTab(true);
    doc.SetPaneIndexTab(true);
    doc.SetLangID(0x0419);
    doc.SetLeft(50);
    doc.SetTop(50);
    doc.SetWidth(1024);
    doc.SetHeight(700);
    doc.SetPaneWidth(230);
    doc.SetPaneDefaultTab(1);
  });
  // Each string follows the previous one's terminator: "Quillpd" at 1 (8 bytes), "My Notes" at 9,
  // "index.hhc" at 18, "index.hhk" at 28, "pages/01.htm" at 38 and again at 51, 64 bytes in all.
  // The backslash in the default file became a slash. The default file is stored twice, once for
  // File and once for Home, rather than shared.
  EXPECT_EQ(
      FStreams["#STRINGS"],
      QByteArray("\0Quillpd\0My Notes\0index.hhc\0index.hhk\0pages/01.htm\0pages/01.htm\0", 64));
  EXPECT_EQ(FWin.Caption, 9u);
  EXPECT_EQ(FWin.Toc, 18u);
  EXPECT_EQ(FWin.Index, 28u);
  EXPECT_EQ(FWin.File, 38u);
  EXPECT_EQ(FWin.Home, 51u);
  EXPECT_EQ(FWin.Jump1 | FWin.Jump2 | FWin.UrlJump1 | FWin.UrlJump2, 0u);
  EXPECT_EQ((std::vector<uint32_t>{FWin.Left, FWin.Top, FWin.Right, FWin.Bottom, FWin.NavWidth,
                                   FWin.DefaultTab}),
            (std::vector<uint32_t>{50, 50, 1024, 700, 230, 1}));
  // With every setting given, the order is 9, 4, 2, 3, 5, 0, 1. Record 2 holds the default file, 3
  // the title, 0 the contents file and 1 the index file.
  EXPECT_EQ(Codes(FRecords), (std::vector<uint16_t>{9, 4, 2, 3, 5, 0, 1}));
  EXPECT_EQ(FRecords[2].Data, QByteArray("pages/01.htm\0", 13));
  EXPECT_EQ(FRecords[3].Data, QByteArray("My Notes\0", 9));
  EXPECT_EQ(FRecords[5].Data, QByteArray("index.hhc\0", 10));
  EXPECT_EQ(FRecords[6].Data, QByteArray("index.hhk\0", 10));
  // SetLangID replaces the 1033 of the template in the first word of record 4.
  EXPECT_EQ(chm::GetU16(FRecords[1].Data.constData()), 0x0419);
}

TEST_F(ChmHeaders, PropertyWritesSetTheirWindowFields) {
  const struct {
    const char* name;
    std::function<void(TChmDocument&)> set;
    uint32_t properties, showState, exStyle, toolbar;
  } cases[] = {
      {"menu", [](TChmDocument& d) { d.SetMenu(true); }, 0x10120, 1, 0, 0},
      {"menu off again", [](TChmDocument& d) { d.SetMenu(true), d.SetMenu(false); }, 0x120, 1, 0,
       0},
      {"no toolbar", [](TChmDocument& d) { d.SetToolbar(false); }, 0x8120, 1, 0, 0},
      {"toolbar", [](TChmDocument& d) { d.SetToolbar(true); }, 0x120, 1, 0, 0},
      {"no captions", [](TChmDocument& d) { d.SetToolbarCaptions(false); }, 0x160, 1, 0, 0},
      {"favourites", [](TChmDocument& d) { d.SetPaneFavTab(true); }, 0x1120, 1, 0, 0},
      {"on top", [](TChmDocument& d) { d.SetOnTop(true); }, 0x122, 1, 0, 0},
      {"remember", [](TChmDocument& d) { d.SetRemember(true); }, 0x40120, 1, 0, 0},
      {"maximized", [](TChmDocument& d) { d.SetMaximized(true); }, 0x120, 3, 0, 0},
      {"restored", [](TChmDocument& d) { d.SetMaximized(true), d.SetMaximized(false); }, 0x120, 1,
       0, 0},
      {"border", [](TChmDocument& d) { d.SetBorder(true); }, 0x120, 1, 0x200, 0},
      {"builder buttons",
       [](TChmDocument& d) {
         d.SetButtons({cbExpand, cbBack, cbForward, cbPrint, cbOptions});
       },
       0x120, 1, 0, 0x2 | 0x4 | 0x8 | 0x2000 | 0x1000},
      {"every button",
       [](TChmDocument& d) {
         d.SetButtons({cbExpand, cbBack, cbForward, cbStop, cbRefresh, cbHome, cbZoom, cbOptions,
                       cbPrint, cbJump1, cbJump2});
       },
       0x120, 1, 0,
       0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x100000 | 0x1000 | 0x2000 | 0x40000 | 0x80000},
  };
  // Each case builds a fresh document over the same headers.chm, so no setting carries over from
  // the case before. Each expected Properties value differs from the template's 0x120 by the
  // setting's bits; "menu" gives 0x120 | 0x10000 = 0x10120. Maximizing changes only ShowState,
  // from 1 to 3, and a border only ExStyle.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.set);
    EXPECT_EQ(FWin.Properties, c.properties);
    EXPECT_EQ(FWin.ShowState, c.showState);
    EXPECT_EQ(FWin.ExStyle, c.exStyle);
    EXPECT_EQ(FWin.ToolbarFlags, c.toolbar);
  }
}

// Contents and index files are set but their tabs are not switched on, so the window leaves Toc
// and Index at 0. Records 0 and 1 are still written.
TEST_F(ChmHeaders, SwitchedOffTabsAndBlankTitle) {
  Build([](TChmDocument& doc) {
    doc.SetTitle("   ");
    doc.SetTocFile("index.hhc");
    doc.SetIndexFile("index.hhk");
  });
  EXPECT_EQ(FWin.Toc, 0u);
  EXPECT_EQ(FWin.Index, 0u);
  // A blank title is a string of the window entry but no #SYSTEM record.
  EXPECT_EQ(StringAt(FWin.Caption), QByteArray("   "));
  EXPECT_EQ(Codes(FRecords), (std::vector<uint16_t>{9, 4, 5, 0, 1}));
}

// Code page 1251 gives each of the seven Cyrillic letters one byte. In 1252 each becomes '?'.
TEST_F(ChmHeaders, HeaderTextIsInTheGivenCodePageAndCutTo255Characters) {
  const QString russian = QString::fromUtf8("Заметки");
  Build([&](TChmDocument& doc) { doc.SetTitle(russian); }, 1251);
  EXPECT_EQ(StringAt(FWin.Caption), QByteArray("\xC7\xE0\xEC\xE5\xF2\xEA\xE8"));
  Build([&](TChmDocument& doc) { doc.SetTitle(russian + "!"); }, 1252);
  EXPECT_EQ(StringAt(FWin.Caption), QByteArray(7, '?') + "!");
  Build([](TChmDocument& doc) { doc.SetTitle(QString(300, QChar('t'))); }, 1252);
  // The cut to 255 characters applies to both the window caption and record 3. Record 3 is
  // FRecords[2] here, since only a title is set and the order is 9, 4, 3, 5.
  EXPECT_EQ(StringAt(FWin.Caption), QByteArray(255, 't'));
  EXPECT_EQ(FRecords[2].Data, QByteArray(255, 't') + QByteArray(1, '\0'));
}

// These streams do not depend on any setting and are checked byte for byte. For #IDXHDR only the
// listed words and the zero tail from offset 72 are checked.
TEST_F(ChmHeaders, FixedStreamsHaveTheirBytes) {
  Build({});
  const QByteArray& idx = FStreams["#IDXHDR"];
  ASSERT_EQ(idx.size(), 4096);
  EXPECT_EQ(idx.left(4), QByteArray("T#SM"));
  const std::vector<std::pair<int, uint32_t>> words = {
      {4, 0x013F24B8},  {8, 1},           {12, 1}, {16, 0},
      {20, 0xFFFFFFFF}, {24, 0},          {28, 1}, {32, 0xFFFFFFFF},
      {44, 0xFFFFFFFF}, {60, 0xFFFFFFFF}, {64, 0}, {68, 1}};
  for (const auto& [offset, value] : words) {
    EXPECT_EQ(chm::GetU32(idx.constData() + offset), value) << offset;
  }
  EXPECT_EQ(idx.mid(72), QByteArray(4096 - 72, '\0'));
  EXPECT_EQ(FStreams["#TOPICS"],
            QByteArray("\x00\x10\x00\x00\x54\x00\x00\x00\x00\x00\x00\x00\x04\x00\x00\x00", 16));
  EXPECT_EQ(FStreams["#URLSTR"], QByteArray(17, '\0'));
  EXPECT_EQ(FStreams["#URLTBL"],
            QByteArray("\x13\x0A\xA8\x55\x00\x00\x00\x00\x01\x00\x00\x00", 12));
  const QByteArray& obj = FStreams["$OBJINST"];
  ASSERT_EQ(obj.size(), 2707);
  EXPECT_EQ(obj.left(16),
            QByteArray("\x00\x00\x00\x04\x01\x00\x00\x00\x10\x00\x00\x00\x83\x0A\x00\x00", 16));
  EXPECT_EQ(obj.mid(16, 16), QByteArray("\xAF\xDA\x62\x46\x93\xD3\xD0\x11\x9A\x56\x00\xC0\x4F\xB6"
                                        "\x8B\xF7",
                                        16));
}

// omCreateReadWrite over an existing file starts an empty one: old.htm is gone and both.htm holds
// only the new bytes.
TEST_F(ChmHeaders, CreatingOverAFileReplacesIt) {
  const QString chm = Path("again.chm");
  WriteChm(chm, {{"old.htm", "old"}, {"both.htm", "first"}});
  WriteChm(chm, {{"new.htm", "new"}, {"both.htm", "second"}});
  chm::TChmReader reader(chm, true);
  EXPECT_FALSE(reader.Find("/old.htm").has_value());
  EXPECT_EQ(reader.Read(*reader.Find("/new.htm")), QByteArray("new"));
  EXPECT_EQ(reader.Read(*reader.Find("/both.htm")), QByteArray("second"));
}

}  // namespace
}  // namespace qp::chmtest
