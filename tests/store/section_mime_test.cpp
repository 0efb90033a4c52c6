// The drag data of a section: what is written reads back the same, and bytes that are not one
// well-formed record are refused.
#include "store/section_mime.h"

#include <gtest/gtest.h>

namespace qp {
namespace {

// The cases are a plain path; a Cyrillic path with a check mark and the largest int32 tag; a path
// starting with a byte order mark and a negative tag; and a one-character path with tag 0. The 13
// is the fixed part of a record: 4 magic bytes, 1 format byte, 4 length bytes and 4 tag bytes.
TEST(SectionMime, WrittenDataReadsBack) {
  const TSectionDragData cases[] = {
      {"/home/user/notes.vik", 7},
      {QString::fromUtf8("/home/п/заметки ✓.vik"), 2147483647},
      {QString::fromUtf8("\xEF\xBB\xBF/bom-first.vik"), -5},
      {"x", 0},
  };
  for (const TSectionDragData& drag : cases) {
    SCOPED_TRACE(drag.NotebookPath.toStdString());
    const QByteArray bytes = EncodeSectionDrag(drag);
    EXPECT_EQ(bytes.size(), 13 + drag.NotebookPath.toUtf8().size());
    const std::optional<TSectionDragData> back = DecodeSectionDrag(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, drag);
  }
}

TEST(SectionMime, LayoutIsBigEndianAfterMagicAndFormat) {
  // Expected: magic VQPS, format 1, length 2 as 00 00 00 02, "ab", then the tag as 01 02 03 04
  // with the high byte first, 15 bytes in all.
  const QByteArray bytes = EncodeSectionDrag({"ab", 0x01020304});
  EXPECT_EQ(bytes, QByteArray("VQPS\x01\x00\x00\x00\x02"
                              "ab\x01\x02\x03\x04",
                              15));
}

TEST(SectionMime, MalformedBytesAreRefused) {
  const QByteArray good = EncodeSectionDrag({"/n.vik", 3});
  // with() changes one byte of a valid record. Offset 0 is in the magic, 4 is the format, 8 is the
  // low byte of the length 6 of "/n.vik", and 9 and 10 are the first path bytes.
  const auto with = [&](int offset, char value) {
    QByteArray b = good;
    b[offset] = value;
    return b;
  };
  struct Case {
    const char* What;
    QByteArray Bytes;
  };
  const Case cases[] = {
      {"empty", QByteArray()},
      {"plain text", QByteArray("/n.vik 3")},
      {"wrong magic", with(0, 'X')},
      {"unknown format", with(4, 2)},
      {"length too large", with(8, 7)},
      {"length too small", with(8, 5)},
      {"length zero", QByteArray("VQPS\x01\x00\x00\x00\x00\x00\x00\x00\x01", 13)},
      {"length beyond the limit",
       QByteArray("VQPS\x01\x00\x01\x00\x01", 9) + QByteArray(65537, 'a') + QByteArray(4, '\0')},
      {"truncated tag", good.left(good.size() - 1)},
      {"trailing byte", good + 'x'},
      {"invalid UTF-8", with(9, char(0xC0))},
      {"NUL in path", with(10, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_FALSE(DecodeSectionDrag(c.Bytes).has_value());
  }
}

}  // namespace
}  // namespace qp
