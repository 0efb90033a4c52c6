/*
 * Presents the container as a help document with window and system settings. The constructor
 * checks the code page, creates or opens storage according to the mode, loads the window header
 * from a resource and sets its defaults. The setters change FWinHeader, FSysHeader and the
 * document's own fields. Each add method creates a stream, copies bytes, commits it and aborts it
 * on any failure, with InContext naming the action in each error. Write turns the settings into
 * #STRINGS, #SYSTEM and #WINDOWS plus resource streams, and Close hands over the language and
 * gives up the container.
 */
#include "export/TChmDocument/chm_document.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "export/TChmDocument/chm_bytes.h"
#include "export/TChmDocument/chm_container.h"
#include "export/TChmDocument/chm_format.h"
#include "export/TChmDocument/chm_reader.h"

namespace qp {

namespace {

// HHWIN_PROP_ and window values used by the property writes.
constexpr uint32_t kPropOnTop = 0x2;
constexpr uint32_t kPropNoToolbarText = 0x40;
constexpr uint32_t kPropTriPaneAutoSync = 0x120;
constexpr uint32_t kPropTabFavorites = 0x1000;
constexpr uint32_t kPropNoToolbar = 0x8000;
constexpr uint32_t kPropMenu = 0x10000;
constexpr uint32_t kPropUserPos = 0x40000;
constexpr uint32_t kAddedValidMembers = 0x2240;
constexpr uint32_t kExStyleClientEdge = 0x200;
constexpr uint32_t kShowNormal = 1;
constexpr uint32_t kShowMaximized = 3;
constexpr uint32_t kButtonFlags[] = {0x2,      0x4,    0x8,    0x10,    0x20,   0x40,
                                     0x100000, 0x1000, 0x2000, 0x40000, 0x80000};
constexpr qint64 kCopyBlock = 256 * 1024;
const char kDefaultCompiler[] = "Vesk Quillpad";

QString Short(const QString& value) { return value.left(255); }

QString Quoted(const QString& text) { return QStringLiteral("\"") + text + QStringLiteral("\""); }

// Blank means nothing but spaces and control characters.
bool Blank(const QString& text) {
  for (QChar c : text) {
    if (c.unicode() > 0x20) return false;
  }
  return true;
}

}  // namespace

TChmDocument::TChmDocument(const QString& FileName, TChmOpenMode Mode, int CodePage)
    : TChmDocument(FileName, Mode, CodePage, chm::FileSinkFactory()) {}

TChmDocument::TChmDocument(const QString& FileName, TChmOpenMode Mode, int CodePage,
                           chm::TChmSinkFactory Storage)
    : FFileName(FileName), FStorage(std::move(Storage)), FCodePage(CodePage) {
  // The code page is checked before any storage is created or opened, so a bad one leaves the file
  // untouched.
  if (!ChmUtils::CodePageAvailable(CodePage)) {
    chm::Fail("Create instance",
              "The code page " + QString::number(CodePage) + " is not available");
  }
  FSysHeader.LangID = 1033;
  // omOpenRead keeps only a reader and leaves FRoot null, so CreateStream, and with it every add
  // method, fails with access denied.
  switch (Mode) {
    case omCreateWrite:
    case omCreateReadWrite:
      chm::InContext("Create storage " + Quoted(FFileName),
                     [&] { FRoot = std::make_unique<chm::TChmContainer>(FStorage(FFileName)); });
      break;
    case omOpenRead:
      chm::InContext("Open storage " + Quoted(FFileName), [&] { OpenExisting(false); });
      break;
    case omOpenReadWrite:
      chm::InContext("Open storage " + Quoted(FFileName), [&] { OpenExisting(true); });
      break;
  }
  chm::InContext("Create header", [&] {
    const auto bytes = chm::Resource("CODE", "D4003");
    // A missing resource and bytes that FromBytes rejects both end as not found.
    const auto header = bytes ? TChmWindowsHeader::FromBytes(*bytes) : std::nullopt;
    if (!header) throw EChmError(chm::kReasonNotFound);
    FWinHeader = *header;
  });
  // These replace whatever the resource template holds, so every document starts from the same
  // window settings.
  FWinHeader.Left = 1;
  FWinHeader.Top = 1;
  FWinHeader.Right = 400;
  FWinHeader.Bottom = 300;
  FWinHeader.Properties = kPropTriPaneAutoSync;
  FWinHeader.ToolbarFlags = 0;
  FWinHeader.DefaultTab = 0;
  FWinHeader.TabPosition = 0;
  FWinHeader.ShowState = kShowNormal;
  FWinHeader.NotExpanded = 0;
  FWinHeader.Style = 0;
  FWinHeader.ExStyle = 0;
  FWinHeader.ValidMembers += kAddedValidMembers;
  FSysHeader.Compiler = kDefaultCompiler;
  FSysHeader.WndName = chm::kWindowTypeName;
  // Going through the setter keeps FRemember and the property bit in agreement.
  SetRemember(false);
}

TChmDocument::~TChmDocument() = default;

void TChmDocument::OpenExisting(bool forWriting) {
  FReader = std::make_unique<chm::TChmReader>(FFileName, forWriting);
  if (!forWriting) return;
  // A new file through the sink: the old section 1 bytes first, so every old entry keeps its
  // offset, then the old entries.
  FRoot = std::make_unique<chm::TChmContainer>(FStorage(FFileName));
  // The old section 1 bytes go in first and whole, from offset 0. New streams are placed at the
  // section's uncompressed end, so this keeps every old section 1 offset valid.
  FReader->ReadSection1(0, FReader->Section1Size(), [&](const char* data, uint64_t size) {
    FRoot->AppendSection1Raw(data, size);
  });
  for (const chm::TChmEntry& entry : FReader->Entries()) {
    // Close writes the system entries and the item bits entry afresh. The item bits name is
    // reserved by the container, so adopting it would raise already exists.
    if (entry.Name.startsWith("::") || entry.Name == chm::format::kItBitsName) continue;
    FRoot->AdoptEntry(entry, entry.Section == 0 ? FReader->Read(entry) : QByteArray());
  }
  FReader.reset();
}

void TChmDocument::CreateStream(const QString& InternalFile) {
  chm::InContext("Create stream " + chm::QuotedPath(FFileName, InternalFile), [&] {
    // FRoot is null after a read-only open or after Close.
    if (!FRoot) throw EChmError(chm::kReasonAccessDenied);
    FRoot->CreateStream(InternalFile);
  });
}

void TChmDocument::WriteStream(const QString& InternalFile, const char* data, qint64 size) {
  chm::InContext("Write stream " + chm::QuotedPath(FFileName, InternalFile),
                 [&] { FRoot->WriteStream(data, static_cast<uint64_t>(size)); });
}

void TChmDocument::CommitStream(const QString& InternalFile) {
  chm::InContext("Write stream " + chm::QuotedPath(FFileName, InternalFile),
                 [&] { FRoot->CommitStream(); });
}

void TChmDocument::CopyInto(const QString& InternalFile,
                            const std::function<qint64(char*, qint64)>& read) {
  // CreateStream stays outside the try. When it fails, for example because another stream is open,
  // this call has no stream of its own, and aborting would drop the other one.
  CreateStream(InternalFile);
  try {
    QByteArray buffer(kCopyBlock, Qt::Uninitialized);
    // The readers that AddFile and AddStream pass in throw on failure, so only a 0 count ends the
    // loop.
    for (;;) {
      const qint64 n = read(buffer.data(), kCopyBlock);
      if (n == 0) break;
      WriteStream(InternalFile, buffer.constData(), n);
    }
    CommitStream(InternalFile);
  } catch (...) {
    // Aborting leaves the name unregistered, so the same name can be tried again.
    if (FRoot) FRoot->AbortStream();
    throw;
  }
}

void TChmDocument::AddFile(const QString& InternalFile, const QString& ExternalFile) {
  chm::InContext(
      "Add file " + Quoted(ExternalFile) + " to " + chm::QuotedPath(FFileName, InternalFile), [&] {
        // O_CLOEXEC keeps the descriptor out of child processes; Closer closes it on every exit,
        // including exceptions.
        const int fd = ::open(QFile::encodeName(ExternalFile).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw EChmError(chm::ErrnoReason(errno));
        struct Closer {
          int fd;
          ~Closer() { ::close(fd); }
        } closer{fd};
        CopyInto(InternalFile, [&](char* data, qint64 size) -> qint64 {
          for (;;) {
            // Reads interrupted by a signal are retried; any other error becomes the reason.
            const ssize_t n = ::read(fd, data, static_cast<size_t>(size));
            if (n >= 0) return n;
            if (errno != EINTR) throw EChmError(chm::ErrnoReason(errno));
          }
        });
      });
}

void TChmDocument::AddStream(const QString& InternalFile, QIODevice& ExternalStream) {
  const QString context = "Write stream " + chm::QuotedPath(FFileName, InternalFile);
  auto reason = [&] {
    const QString why = ExternalStream.errorString();
    // A device with no error text falls back to the unknown reason.
    return why.isEmpty() ? QString(chm::kReasonUnknown) : why;
  };
  // A random-access device is read from its start whatever its position; a sequential one is read
  // from where it is.
  if (!ExternalStream.isReadable() || (!ExternalStream.isSequential() && !ExternalStream.seek(0))) {
    // Checked before the stream is created, so a refused source leaves its name free.
    chm::Fail(context, reason());
  }
  CopyInto(InternalFile, [&](char* data, qint64 size) {
    const qint64 n = ExternalStream.read(data, size);
    if (n < 0) chm::Fail(context, reason());
    return n;
  });
}

void TChmDocument::AddBuf(const QString& InternalFile, const void* Buffer, qint64 BufLen) {
  chm::InContext("Add buffer to " + chm::QuotedPath(FFileName, InternalFile), [&] {
    // A null buffer is accepted with length 0 and gives an empty stream, which the container
    // stores in section 0 at offset 0.
    if (BufLen < 0 || (BufLen > 0 && Buffer == nullptr)) {
      throw EChmError("One of the parameters was not valid");
    }
    AddBytes(InternalFile, static_cast<const char*>(Buffer), BufLen);
  });
}

void TChmDocument::AddBytes(const QString& InternalFile, const char* data, qint64 size) {
  CreateStream(InternalFile);
  try {
    WriteStream(InternalFile, data, size);
    CommitStream(InternalFile);
  } catch (...) {
    if (FRoot) FRoot->AbortStream();
    throw;
  }
}

void TChmDocument::AddRes(const QString& InternalFile, const QString& ResSection,
                          const QString& ResName) {
  chm::InContext(
      "Add resource " + chm::QuotedPath(ResSection, ResName) + " to " +
          chm::QuotedPath(FFileName, InternalFile),
      [&] {
        const auto bytes = chm::Resource(ResSection, ResName);
        if (!bytes) {
          throw EChmError("The specified resource name cannot be found in the image file");
        }
        AddBytes(InternalFile, bytes->constData(), bytes->size());
      });
}

void TChmDocument::SetProperty(uint32_t bit, bool on) {
  if (on) {
    FWinHeader.Properties |= bit;
  } else {
    FWinHeader.Properties &= ~bit;
  }
}

void TChmDocument::SetCompiler(const QString& Value) { FSysHeader.Compiler = Short(Value); }
void TChmDocument::SetTitle(const QString& Value) { FTitle = Short(Value); }
void TChmDocument::SetDefaultFile(const QString& Value) {
  FTopicFile = Short(Value);
  // The default file serves as both the topic file and the home file.
  FHomeFile = FTopicFile;
}
void TChmDocument::SetTocFile(const QString& Value) { FTocFile = Short(Value); }
void TChmDocument::SetIndexFile(const QString& Value) { FIndexFile = Short(Value); }
void TChmDocument::SetLangID(uint16_t Value) { FSysHeader.LangID = Value; }
void TChmDocument::SetMenu(bool Value) {
  FMenu = Value;
  SetProperty(kPropMenu, Value);
}
void TChmDocument::SetToolbar(bool Value) {
  FToolbar = Value;
  // The property bit means no toolbar, so it is set when the toolbar is off; the captions bit
  // works the same way.
  SetProperty(kPropNoToolbar, !Value);
}
void TChmDocument::SetToolbarCaptions(bool Value) {
  FToolbarCaptions = Value;
  SetProperty(kPropNoToolbarText, !Value);
}
void TChmDocument::SetOnTop(bool Value) {
  FOnTop = Value;
  SetProperty(kPropOnTop, Value);
}
void TChmDocument::SetMaximized(bool Value) {
  FMaximized = Value;
  FWinHeader.ShowState = Value ? kShowMaximized : kShowNormal;
}
void TChmDocument::SetRemember(bool Value) {
  FRemember = Value;
  SetProperty(kPropUserPos, Value);
}
void TChmDocument::SetButtons(TChmButtons Value) {
  FButtons = Value;
  uint32_t flags = 0;
  // Each button's enum value indexes kButtonFlags, and the flags of every button in the set are
  // ORed together.
  for (int b = cbExpand; b <= cbJump2; ++b) {
    if (Value.Contains(static_cast<TChmButton>(b))) flags |= kButtonFlags[b];
  }
  FWinHeader.ToolbarFlags = flags;
}
void TChmDocument::SetBorder(bool Value) {
  FBorder = Value;
  FWinHeader.ExStyle = Value ? kExStyleClientEdge : 0;
}
void TChmDocument::SetPaneTocTab(bool Value) { FPaneTocTab = Value; }
void TChmDocument::SetPaneIndexTab(bool Value) { FPaneIndexTab = Value; }
void TChmDocument::SetPaneFavTab(bool Value) {
  FPaneFavTab = Value;
  SetProperty(kPropTabFavorites, Value);
}
void TChmDocument::SetPaneDefaultTab(uint32_t Value) { FWinHeader.DefaultTab = Value; }
void TChmDocument::SetLeft(uint32_t Value) { FWinHeader.Left = Value; }
void TChmDocument::SetTop(uint32_t Value) { FWinHeader.Top = Value; }
void TChmDocument::SetWidth(uint32_t Value) { FWinHeader.Right = Value; }
void TChmDocument::SetHeight(uint32_t Value) { FWinHeader.Bottom = Value; }
void TChmDocument::SetPaneWidth(uint32_t Value) { FWinHeader.NavWidth = Value; }

QByteArray TChmDocument::StringsStream() {
  // The table starts with a zero byte, so offset 0 means no string. Each string goes in converted
  // to the code page, with paths passed through SlashPath, and zero-terminated; its start offset
  // lands in FWinHeader. If the type name takes 4 bytes, it sits at offset 1 and the next string
  // at 6.
  QByteArray strings(1, '\0');
  auto add = [&](const QString& text, bool path) -> uint32_t {
    if (text.isEmpty()) return 0;
    const auto offset = static_cast<uint32_t>(strings.size());
    strings.append(ChmUtils::ToCodePage(path ? ChmUtils::SlashPath(text) : text, FCodePage));
    strings.append('\0');
    return offset;
  };
  FWinHeader.TypeName = add(FSysHeader.WndName, false);
  FWinHeader.Caption = add(FTitle, false);
  FWinHeader.Jump1 = add(FJumpCaption1, false);
  FWinHeader.Jump2 = add(FJumpCaption2, false);
  FWinHeader.Toc = add(FTocFile, true);
  FWinHeader.Index = add(FIndexFile, true);
  FWinHeader.File = add(FTopicFile, true);
  FWinHeader.Home = add(FHomeFile, true);
  FWinHeader.UrlJump1 = add(FJumpFile1, true);
  FWinHeader.UrlJump2 = add(FJumpFile2, true);
  // The TOC and index strings stay in the table even when their tab is hidden; only the header's
  // reference to them is cleared.
  if (!FPaneTocTab) FWinHeader.Toc = 0;
  if (!FPaneIndexTab) FWinHeader.Index = 0;
  return strings;
}

// The stream is a 32-bit value 2 followed by records, each a 16-bit code, a 16-bit length and the
// data. Blank texts produce no record; the others carry a terminating zero.
QByteArray TChmDocument::SystemStream() const {
  QByteArray out;
  chm::AppendU32(out, 2);
  auto record = [&](uint16_t code, const QByteArray& data) {
    chm::AppendU16(out, code);
    chm::AppendU16(out, static_cast<uint16_t>(data.size()));
    out.append(data);
  };
  auto text = [&](uint16_t code, const QString& value, bool path) {
    if (Blank(value)) return;
    QByteArray data = ChmUtils::ToCodePage(path ? ChmUtils::SlashPath(value) : value, FCodePage);
    data.append('\0');
    record(code, data);
  };
  text(9, FSysHeader.Compiler, false);
  // The language record is 28 bytes, with the language id at 0, the time stamp at 20 and zeros
  // elsewhere.
  QByteArray language(28, '\0');
  chm::PutU16(language.data(), FSysHeader.LangID);
  chm::PutU64(language.data() + 20, FSysHeader.TimeStamp);
  record(4, language);
  text(2, FTopicFile, true);
  text(3, FTitle, false);
  text(5, FSysHeader.WndName, false);
  text(0, FTocFile, true);
  text(1, FIndexFile, true);
  return out;
}

void TChmDocument::Write() {
  chm::InContext("Write headers to " + Quoted(FFileName), [&] {
    // The time stamp must be set before SystemStream reads it.
    FSysHeader.TimeStamp = chm::CurrentFileTime();
    // StringsStream fills the string offsets of FWinHeader, so it must run before
    // FWinHeader.Bytes().
    const QByteArray strings = StringsStream();
    const QByteArray system = SystemStream();
    const QByteArray windows = FWinHeader.Bytes();
    // Each of these names can be added only once, so a second Write fails with already exists.
    AddBuf("#STRINGS", strings.constData(), strings.size());
    AddBuf("#SYSTEM", system.constData(), system.size());
    AddBuf("#WINDOWS", windows.constData(), windows.size());
    AddRes("#IDXHDR", "CODE", "D4005");
    AddRes("#TOPICS", "CODE", "D4006");
    AddRes("#URLSTR", "CODE", "D4007");
    AddRes("#URLTBL", "CODE", "D4008");
    AddRes("$OBJINST", "CODE", "D4009");
  });
}

void TChmDocument::Close() {
  FReader.reset();
  if (!FRoot) return;
  // FRoot is moved out first, so the document holds no container afterwards even if closing fails,
  // and later CreateStream calls raise access denied.
  std::unique_ptr<chm::TChmContainer> root = std::move(FRoot);
  // On failure `root` is destroyed here, which removes the temporary file.
  chm::InContext("Close storage " + Quoted(FFileName), [&] { root->Close(FSysHeader.LangID); });
}

}  // namespace qp
