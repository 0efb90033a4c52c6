/*
 * Turns the "#WINDOWS" entry into bytes and back, and builds the built-in "CODE" resources. Bytes
 * and FromBytes walk the fields through the same VisitEntry and VisitTail, so moving a field in a
 * visitor changes writer and reader together. TabOrder is copied raw between the two visitors.
 * Resource builds a fresh array on each call.
 */
#include "export/TChmDocument/chm_headers.h"

#include <QDateTime>
#include <cstring>

#include "export/TChmDocument/chm_bytes.h"

namespace qp {

namespace {

// The stored order of the window entry's words after the two counts; TabOrder sits between
// NotifyId and HistoryCount.
template <typename Header, typename Visit>
void VisitEntry(Header& h, Visit&& word) {
  word(h.StructSize);
  word(h.UnicodeStrings);
  word(h.TypeName);
  word(h.ValidMembers);
  word(h.Properties);
  word(h.Caption);
  word(h.Style);
  word(h.ExStyle);
  word(h.Left);
  word(h.Top);
  word(h.Right);
  word(h.Bottom);
  word(h.ShowState);
  for (auto& w : h.Handles) word(w);
  word(h.NavWidth);
  for (auto& w : h.HtmlRect) word(w);
  word(h.Toc);
  word(h.Index);
  word(h.File);
  word(h.Home);
  word(h.ToolbarFlags);
  word(h.NotExpanded);
  word(h.DefaultTab);
  word(h.TabPosition);
  word(h.NotifyId);
}

template <typename Header, typename Visit>
void VisitTail(Header& h, Visit&& word) {
  word(h.HistoryCount);
  word(h.Jump1);
  word(h.Jump2);
  word(h.UrlJump1);
  word(h.UrlJump2);
  for (auto& w : h.MinSize) word(w);
}

// Starts from the struct defaults (count 1, size 188, type name offset 1) and overrides only the
// fields set below, so the result is the 196 bytes that FromBytes accepts.
QByteArray WindowTemplate() {
  TChmWindowsHeader h;
  h.ValidMembers = 0x53E;
  h.Properties = 0x120;
  h.Left = 50;
  h.Top = 50;
  h.Right = 640;
  h.Bottom = 480;
  h.ShowState = 1;
  h.NavWidth = 200;
  return h.Bytes();
}

QByteArray IdxHdr() {
  // A 4096-byte block, zero except for the tag and the words set below; the loop fills the eight
  // words at offsets 32 to 60.
  QByteArray out(4096, '\0');
  char* p = out.data();
  std::memcpy(p, "T#SM", 4);
  chm::PutU32(p + 4, 0x013F24B8);
  chm::PutU32(p + 8, 1);
  chm::PutU32(p + 12, 1);
  chm::PutU32(p + 20, 0xFFFFFFFF);
  chm::PutU32(p + 28, 1);
  for (int off = 32; off <= 60; off += 4) chm::PutU32(p + off, 0xFFFFFFFF);
  chm::PutU32(p + 68, 1);
  return out;
}

QByteArray ObjInst() {
  // Head and the full-text search class id {4662DAAF-D393-11D0-9A56-00C04FB68BF7}; the rest of
  // the block is zero.
  static const uint8_t kHead[32] = {0x00, 0x00, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00,
                                    0x10, 0x00, 0x00, 0x00, 0x83, 0x0A, 0x00, 0x00,
                                    0xAF, 0xDA, 0x62, 0x46, 0x93, 0xD3, 0xD0, 0x11,
                                    0x9A, 0x56, 0x00, 0xC0, 0x4F, 0xB6, 0x8B, 0xF7};
  QByteArray out(2707, '\0');
  std::memcpy(out.data(), kHead, sizeof kHead);
  return out;
}

}  // namespace

QByteArray TChmWindowsHeader::Bytes() const {
  QByteArray out;
  // 8 bytes of counts, 132 of words up to NotifyId, 20 of TabOrder and 36 of tail words make the
  // 196 bytes reserved here.
  out.reserve(kStreamSize);
  chm::AppendU32(out, EntryCount);
  chm::AppendU32(out, EntrySize);
  auto word = [&](uint32_t v) { chm::AppendU32(out, v); };
  VisitEntry(*this, word);
  out.append(reinterpret_cast<const char*>(TabOrder), sizeof TabOrder);
  VisitTail(*this, word);
  return out;
}

std::optional<TChmWindowsHeader> TChmWindowsHeader::FromBytes(const QByteArray& bytes) {
  // The size is checked before any read, so every GetU32 below stays inside the array; the field
  // checks run only after the whole entry is parsed.
  if (bytes.size() != kStreamSize) return std::nullopt;
  TChmWindowsHeader h;
  const char* p = bytes.constData();
  h.EntryCount = chm::GetU32(p);
  h.EntrySize = chm::GetU32(p + 4);
  int pos = 8;
  auto word = [&](uint32_t& v) {
    v = chm::GetU32(p + pos);
    pos += 4;
  };
  VisitEntry(h, word);
  std::memcpy(h.TabOrder, p + pos, sizeof h.TabOrder);
  pos += sizeof h.TabOrder;
  VisitTail(h, word);
  // Any other count or size is refused even at 196 bytes, so a stream of another layout yields
  // nothing rather than misplaced fields.
  if (h.EntryCount != 1 || h.EntrySize != 188 || h.StructSize != 188) return std::nullopt;
  return h;
}

namespace chm {

TChmFileTime CurrentFileTime() {
  // 11644473600 seconds lie between 1601-01-01 and 1970-01-01.
  const qint64 ms = QDateTime::currentMSecsSinceEpoch();
  // The epoch gap is added in milliseconds, and the sum is multiplied by 10000 to get 100-ns
  // units; at ms = 0 this gives 116444736000000000.
  return static_cast<TChmFileTime>(ms + 11644473600000LL) * 10000ULL;
}

std::optional<QByteArray> Resource(const QString& section, const QString& name) {
  // The type matches in any case and the name is upper-cased, so "code"/"d4003" finds the same
  // resource; an unknown one returns nothing rather than raising.
  if (section.compare(QLatin1String("CODE"), Qt::CaseInsensitive) != 0) return std::nullopt;
  const QString key = name.toUpper();
  if (key == QLatin1String("D4003")) return WindowTemplate();
  if (key == QLatin1String("D4005")) return IdxHdr();
  if (key == QLatin1String("D4006")) {
    // The explicit length keeps the embedded zero bytes that a plain literal would stop at.
    return QByteArray("\x00\x10\x00\x00\x54\x00\x00\x00\x00\x00\x00\x00\x04\x00\x00\x00", 16);
  }
  if (key == QLatin1String("D4007")) return QByteArray(17, '\0');
  if (key == QLatin1String("D4008")) {
    return QByteArray("\x13\x0A\xA8\x55\x00\x00\x00\x00\x01\x00\x00\x00", 12);
  }
  if (key == QLatin1String("D4009")) return ObjInst();
  return std::nullopt;
}

}  // namespace chm
}  // namespace qp
