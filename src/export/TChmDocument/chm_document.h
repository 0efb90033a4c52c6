// TChmDocument: fills a compiled HTML Help file (".chm") with named streams (pages, pictures,
// contents and index files) and writes the header streams that describe the help viewer's
// window. The container underneath is our own ITSF writer (TChmContainer).
//
// Life cycle: the constructor creates (or opens) the file; Add* and the property writes fill it;
// Write() adds the header streams; Close() completes the file and raises on failure. An object
// destroyed without Close() (an error path) removes its temporary file and leaves an existing
// target untouched. Every failure raises EChmError ("context: reason", contexts nested).
// One thread.
#pragma once

#include <QIODevice>
#include <QString>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

#include "export/TChmDocument/chm_byte_sink.h"
#include "export/TChmDocument/chm_error.h"
#include "export/TChmDocument/chm_headers.h"
#include "export/TChmDocument/chm_utils.h"

namespace qp {

namespace chm {
class TChmContainer;
class TChmReader;
}  // namespace chm

enum TChmButton : uint8_t {
  cbExpand,
  cbBack,
  cbForward,
  cbStop,
  cbRefresh,
  cbHome,
  cbZoom,
  cbOptions,
  cbPrint,
  cbJump1,
  cbJump2,
};

// A set of TChmButton.
class TChmButtons {
 public:
  TChmButtons() = default;
  TChmButtons(std::initializer_list<TChmButton> buttons) {
    for (TChmButton b : buttons) Include(b);
  }
  void Include(TChmButton b) { FBits |= 1u << b; }
  bool Contains(TChmButton b) const { return (FBits & (1u << b)) != 0; }
  bool operator==(const TChmButtons&) const = default;

 private:
  uint32_t FBits = 0;
};

enum TChmOpenMode { omCreateWrite, omCreateReadWrite, omOpenRead, omOpenReadWrite };

class TChmDocument {
 public:
  // Creates or opens `FileName` by `Mode`. Header strings are written in `CodePage` (the
  // builder passes the code page of the help file's language).
  TChmDocument(const QString& FileName, TChmOpenMode Mode,
               int CodePage = ChmUtils::SystemCodePage());
  // The same with the container's bytes going through sinks made by `Storage` (tests).
  TChmDocument(const QString& FileName, TChmOpenMode Mode, int CodePage,
               chm::TChmSinkFactory Storage);
  ~TChmDocument();
  TChmDocument(const TChmDocument&) = delete;
  TChmDocument& operator=(const TChmDocument&) = delete;

  void AddFile(const QString& InternalFile, const QString& ExternalFile);
  // Copies the whole of `ExternalStream`, from its start.
  void AddStream(const QString& InternalFile, QIODevice& ExternalStream);
  void AddBuf(const QString& InternalFile, const void* Buffer, qint64 BufLen);
  void AddRes(const QString& InternalFile, const QString& ResSection, const QString& ResName);

  // Property writes. Short strings keep at most 255 characters.
  void SetCompiler(const QString& Value);
  void SetTitle(const QString& Value);
  void SetDefaultFile(const QString& Value);  // default page and home page
  void SetTocFile(const QString& Value);
  void SetIndexFile(const QString& Value);
  void SetLangID(uint16_t Value);
  void SetMenu(bool Value);
  void SetToolbar(bool Value);
  void SetToolbarCaptions(bool Value);
  void SetOnTop(bool Value);
  void SetMaximized(bool Value);
  void SetRemember(bool Value);
  void SetButtons(TChmButtons Value);
  void SetBorder(bool Value);
  void SetPaneTocTab(bool Value);
  void SetPaneIndexTab(bool Value);
  void SetPaneFavTab(bool Value);
  void SetPaneDefaultTab(uint32_t Value);
  void SetLeft(uint32_t Value);
  void SetTop(uint32_t Value);
  void SetWidth(uint32_t Value);
  void SetHeight(uint32_t Value);
  void SetPaneWidth(uint32_t Value);

  // Adds "#STRINGS", "#SYSTEM", "#WINDOWS" and the fixed header streams.
  void Write();
  // Completes the file; raises "Close storage "<file>": reason" on failure. Once closed (or
  // after a failed Close) nothing more can be added.
  void Close();

  const TChmWindowsHeader& WindowsHeader() const { return FWinHeader; }
  const TChmSystemHeader& SystemHeader() const { return FSysHeader; }

 private:
  void SetProperty(uint32_t bit, bool on);
  void CreateStream(const QString& InternalFile);
  void WriteStream(const QString& InternalFile, const char* data, qint64 size);
  void CommitStream(const QString& InternalFile);
  // Creates the stream, copies what `read` gives (0 at the end) and commits it; a failure
  // drops the stream and leaves its name free.
  void CopyInto(const QString& InternalFile, const std::function<qint64(char*, qint64)>& read);
  void AddBytes(const QString& InternalFile, const char* data, qint64 size);
  QByteArray StringsStream();
  QByteArray SystemStream() const;
  void OpenExisting(bool forWriting);

  QString FFileName;
  chm::TChmSinkFactory FStorage;
  std::unique_ptr<chm::TChmContainer> FRoot;
  TChmWindowsHeader FWinHeader;
  TChmSystemHeader FSysHeader;
  bool FPaneTocTab = false, FPaneFavTab = false, FPaneIndexTab = false;
  bool FMenu = false, FMaximized = false, FToolbar = false;
  QString FTopicFile, FTocFile, FIndexFile, FHomeFile;
  bool FToolbarCaptions = false;
  QString FTitle, FJumpCaption1, FJumpCaption2, FJumpFile1, FJumpFile2;
  TChmButtons FButtons;
  bool FOnTop = false, FBorder = false, FRemember = false;
  // Beyond the window template: the open file of the read modes, the header code page.
  std::unique_ptr<chm::TChmReader> FReader;
  int FCodePage = 1252;
};

}  // namespace qp
