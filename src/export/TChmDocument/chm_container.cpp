/*
 * Collects named streams and lays them out as a compiled help file when Close runs. Ordinary
 * stream bytes go straight to FSection1, which writes through the sink after the reserved head
 * area. #SYSTEM and adopted section 0 bytes wait in FSection0, and every entry and its folded key
 * wait in FEntries and FKeys. Close finishes section 1, appends the system entries and the section
 * 0 tail, sorts the entries, then writes the tail, the directory and the head. Guard turns the
 * first EChmError from section or sink work into FBroken, which CheckUsable rethrows from then on.
 */
#include "export/TChmDocument/chm_container.h"

#include <cstring>

#include "export/TChmDocument/chm_bytes.h"
#include "export/TChmDocument/chm_error.h"
#include "export/TChmDocument/chm_format.h"

namespace qp::chm {

namespace fmt = format;

// The checks run on the slashed name before one leading slash is dropped, so "\img\a.png" is
// stored as "/img/a.png", while "/" fails the trailing-slash check.
QByteArray StoredName(const QString& name) {
  const QString slashed = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
  bool valid = !slashed.isEmpty() && !slashed.startsWith(QLatin1String("::")) &&
               !slashed.endsWith(QLatin1Char('/'));
  for (qsizetype i = 0; valid && i < slashed.size(); ++i) {
    const QChar c = slashed[i];
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) valid = false;
    // A high surrogate must be followed by a low one, which is then skipped; a lone low surrogate,
    // or a high one at the end, makes the name invalid.
    if (c.isHighSurrogate()) {
      if (i + 1 >= slashed.size() || !slashed[i + 1].isLowSurrogate()) valid = false;
      ++i;
    } else if (c.isLowSurrogate()) {
      valid = false;
    }
  }
  const QString bare = slashed.startsWith(QLatin1Char('/')) ? slashed.mid(1) : slashed;
  const QByteArray utf8 = bare.toUtf8();
  if (!valid || utf8.isEmpty() || utf8.size() > fmt::kMaxNameBytes) {
    throw EChmError(kReasonInvalidName);
  }
  return QByteArray("/") + utf8;
}

// FSection1 receives FSink.get() in the initializer list, which works because FSink is declared
// before FSection1. The loop reserves the item bits name, whose entry Close adds itself, so an
// adopted entry with that name is refused.
TChmContainer::TChmContainer(std::unique_ptr<IChmByteSink> sink)
    : FSink(std::move(sink)), FSection1(FSink.get(), fmt::kHeadSize) {
  // Names of the system entries are taken from the start.
  for (const char* name : {fmt::kItBitsName}) FKeys.insert(FoldedKey(name));
}

// After a successful Close, FSink is already null, so this only discards the output of a container
// that was never closed or whose Close failed.
TChmContainer::~TChmContainer() { Discard(); }

void TChmContainer::CheckUsable() const {
  if (!FBroken.isEmpty()) throw EChmError(FBroken);
  if (FClosed || !FSink) throw EChmError(kReasonAccessDenied);
}

// Only EChmError marks the container broken; other exceptions pass through and leave it usable.
template <typename Step>
void TChmContainer::Guard(Step&& step) {
  CheckUsable();
  try {
    step();
  } catch (const EChmError& e) {
    FBroken = e.Message();
    throw;
  }
}

bool TChmContainer::Contains(const QString& name) const {
  return FKeys.contains(FoldedKey(StoredName(name)));
}

void TChmContainer::CreateStream(const QString& name) {
  CheckUsable();
  if (FOpen) throw EChmError(kReasonAccessDenied);
  const QByteArray stored = StoredName(name);
  const QByteArray key = FoldedKey(stored);
  if (FKeys.contains(key)) throw EChmError(kReasonAlreadyExists);
  TChmEntry entry;
  entry.Name = stored;
  // Only the #SYSTEM name, matched case-insensitively, is buffered for section 0. Every other
  // stream starts at the current uncompressed end of section 1, so its bytes are contiguous there.
  FOpenInSection0 = key == FoldedKey(fmt::kSystemName);
  entry.Section = FOpenInSection0 ? 0 : 1;
  entry.Offset = FOpenInSection0 ? 0 : FSection1.UncompressedSize();
  FOpen = entry;
  FOpenKey = key;
  FOpenBuffer.clear();
}

void TChmContainer::WriteStream(const char* data, uint64_t size) {
  CheckUsable();
  if (!FOpen) throw EChmError(kReasonAccessDenied);
  if (FOpenInSection0) {
    FOpenBuffer.append(data, static_cast<qsizetype>(size));
  } else {
    Guard([&] { FSection1.Append(data, size); });
  }
  FOpen->Length += size;
}

void TChmContainer::CommitStream() {
  CheckUsable();
  if (!FOpen) throw EChmError(kReasonAccessDenied);
  TChmEntry entry = *FOpen;
  FOpen.reset();
  // Zero-length streams get section 0, offset 0, whichever section they were opened in.
  if (entry.Length == 0) {
    // Empty streams live in section 0 at offset 0, as compilers write them.
    entry.Section = 0;
    entry.Offset = 0;
  } else if (FOpenInSection0) {
    // The offset is relative to the start of FSection0 and is shifted by Close. The index pushed
    // is the one AddEntry is about to give this entry.
    entry.Offset = static_cast<uint64_t>(FSection0.size());
    FSection0.append(FOpenBuffer);
    FSection0Entries.push_back(FEntries.size());
  }
  FOpenBuffer.clear();
  AddEntry(std::move(entry), FOpenKey);
}

// The key was never inserted, so the name stays free for another CreateStream.
void TChmContainer::AbortStream() noexcept {
  // Bytes already in section 1 stay there unreferenced; the file stays valid.
  FOpen.reset();
  FOpenBuffer.clear();
}

void TChmContainer::AddEntry(TChmEntry entry, const QByteArray& key) {
  FKeys.insert(key);
  FEntries.push_back(std::move(entry));
}

void TChmContainer::AppendSection1Raw(const char* data, uint64_t size) {
  Guard([&] { FSection1.Append(data, size); });
}

void TChmContainer::AdoptEntry(const TChmEntry& entry, const QByteArray& section0Bytes) {
  CheckUsable();
  const QByteArray key = FoldedKey(entry.Name);
  if (FKeys.contains(key)) throw EChmError(kReasonAlreadyExists);
  TChmEntry copy = entry;
  // Section 1 entries keep their offsets, which match because the old section 1 bytes were
  // appended first. An empty section 0 entry keeps its offset and brings no bytes.
  if (copy.Section == 0 && copy.Length > 0) {
    copy.Offset = static_cast<uint64_t>(FSection0.size());
    FSection0.append(section0Bytes);
    FSection0Entries.push_back(FEntries.size());
  }
  AddEntry(std::move(copy), key);
}

void TChmContainer::Close(uint32_t lcid) {
  CheckUsable();
  if (FOpen) AbortStream();
  Guard([&] {
    FSection1.Finish();
    // Content section 0: the section 1 content, then the small streams.
    std::vector<TChmEntry> entries = FEntries;
    const uint64_t contentLength = FSection1.CompressedSize();
    uint64_t pos = contentLength;
    QByteArray tail;
    auto addSystem = [&](const char* name, const QByteArray& bytes) {
      entries.push_back(
          {QByteArray(name), 0, bytes.isEmpty() ? 0 : pos, static_cast<uint64_t>(bytes.size())});
      tail.append(bytes);
      pos += static_cast<uint64_t>(bytes.size());
    };
    entries.push_back({QByteArray(fmt::kContentName), 0, 0, contentLength});
    QByteArray nameList;
    // 30 words is 2 for these fields plus 14 per section name: 1 for its length, 12 for its
    // characters and 1 for the terminating zero.
    AppendU16(nameList, 30);  // length in 16-bit words
    AppendU16(nameList, 2);   // sections
    for (const char16_t* section : {u"Uncompressed", u"MSCompressed"}) {
      AppendU16(nameList, 12);
      for (int i = 0; i < 12; ++i) AppendU16(nameList, static_cast<uint16_t>(section[i]));
      AppendU16(nameList, 0);
    }
    addSystem(fmt::kNameListName, nameList);
    addSystem(fmt::kControlDataName, FSection1.ControlData());
    addSystem(fmt::kSpanInfoName, FSection1.SpanInfo());
    addSystem(fmt::kTransformListName, TChmLzxSection::TransformList());
    addSystem(fmt::kResetTableName, FSection1.ResetTable());
    entries.push_back({QByteArray(fmt::kItBitsName), 0, 0, 0});
    // User section 0 streams follow every system stream in the tail, so their FSection0 offsets
    // move by pos.
    for (size_t index : FSection0Entries) entries[index].Offset += pos;
    tail.append(FSection0);
    pos += static_cast<uint64_t>(FSection0.size());

    SortEntries(entries);
    const QByteArray directory = BuildDirectory(entries, lcid);
    // Content section 0 begins right after the head, so the directory starts kHeadSize + pos into
    // the file, just past the tail.
    const uint64_t directoryOffset = fmt::kHeadSize + pos;
    const uint64_t fileSize = directoryOffset + static_cast<uint64_t>(directory.size());

    QByteArray head(fmt::kHeadSize, '\0');
    char* h = head.data();
    std::memcpy(h, "ITSF", 4);
    PutU32(h + fmt::kItsfOffVersion, fmt::kItsfVersion);
    PutU32(h + fmt::kItsfOffHeaderSize, fmt::kItsfSize);
    PutU32(h + fmt::kItsfOffOne, 1);
    PutU32(h + fmt::kItsfOffTimeStamp, 0);
    PutU32(h + fmt::kItsfOffLcid, lcid);
    std::memcpy(h + fmt::kItsfOffGuid1, fmt::kItsfGuid1, 16);
    std::memcpy(h + fmt::kItsfOffGuid2, fmt::kItsfGuid2, 16);
    PutU64(h + fmt::kItsfOffSection0, fmt::kItsfSize);
    PutU64(h + fmt::kItsfOffSection0 + 8, fmt::kHs0Size);
    PutU64(h + fmt::kItsfOffDirectory, directoryOffset);
    PutU64(h + fmt::kItsfOffDirectory + 8, static_cast<uint64_t>(directory.size()));
    PutU64(h + fmt::kItsfOffContent, fmt::kHeadSize);
    char* hs0 = h + fmt::kItsfSize;
    PutU32(hs0, fmt::kHs0Magic);
    PutU64(hs0 + fmt::kHs0OffFileSize, fileSize);

    FSink->Write(fmt::kHeadSize + contentLength, tail.constData(),
                 static_cast<uint64_t>(tail.size()));
    FSink->Write(directoryOffset, directory.constData(), static_cast<uint64_t>(directory.size()));
    // The head goes last: a file cut short before this point is not mistaken for a whole one.
    FSink->Write(0, head.constData(), static_cast<uint64_t>(head.size()));
    FSink->Finish();
  });
  // This is reached only when every step succeeded. After a failure, FBroken is set and FSink
  // stays, so the destructor discards the output.
  FClosed = true;
  FSink.reset();
}

void TChmContainer::Discard() noexcept {
  if (FSink) {
    FSink->Discard();
    FSink.reset();
  }
}

}  // namespace qp::chm
