// The RTF reader's state machine: a stack of group states (destination, character and
// paragraph properties, Unicode skip count), the tables RTF declares before the text (fonts,
// colours, styles, lists), and the content collected so far (TDocumentContent). Control words
// are looked up in a table (rtf_word_table.cpp) and handled in rtf_format_words.cpp and
// rtf_control_words.cpp; paragraph, table and picture
// handling live in rtf_parser_flow.cpp. One parser reads one input, on one thread.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTextOption>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "document/stream_format.h"
#include "export/rtf/rtf_code_page.h"
#include "export/rtf/rtf_content.h"
#include "export/rtf/rtf_lexer.h"
#include "export/rtf/rtf_word_table.h"

namespace qp::rtf {

enum class TDest : std::uint8_t {
  Normal,            // document text
  Skip,              // an ignored destination and everything in it
  FontTable,         // font entries: "\fN ... name;"
  ColorTable,        // "\redN\greenN\blueN;" entries
  StyleSheet,        // style entries: formatting, then "name;"
  Info,              // document information; only the title is read
  Title,             // the title's text
  FieldInstruction,  // a field's code, e.g. HYPERLINK "url"
  Picture,           // picture properties and hex or binary data
  BookmarkStart,     // a bookmark's name
  BookmarkEnd,
  ListTable,  // list definitions
  ListOverrideTable,
  LevelText,   // a list level's number text (the bullet character)
  ShapeName,   // a shape property's name
  ShapeValue,  // a shape property's value
  Background,  // the page background shape
};

struct TCharState {
  bool Bold = false, Italic = false, Strike = false, Caps = false, SmallCaps = false;
  QTextCharFormat::UnderlineStyle Underline = QTextCharFormat::NoUnderline;
  int Font = -1;       // font table number, -1 for the document's default font
  int HalfPoints = 0;  // font size in half points, 0 for the default
  int Foreground = 0;  // colour table index, 0 for automatic
  int Background = 0;
  int Vertical = 0;  // 1 superscript, 2 subscript
  QString Href;      // inside a hyperlink field's result
};

struct TParaState {
  int Align = -1;  // -1 unset, 0 left, 1 right, 2 centre, 3 justify
  int Left = 0, Right = 0, First = 0, Before = 0, After = 0;  // twips
  int LineSpacing = 0;
  bool LineMultiple = false;
  std::vector<QTextOption::Tab> Tabs;
  QTextOption::TabType NextTabType = QTextOption::LeftTab;
  int Shading = 0;  // colour table index
  bool InTable = false;
  int Depth = 1;  // \itap, counted when InTable
  int ListOverride = -1, ListLevel = 0;
  int OldListStyle = 0, OldListLevel = 0;  // \pn numbering: QTextListFormat style (0 none)
  bool PageBreakBefore = false;
  bool BottomBorder = false;
  int Heading = 0;
};

struct TGroupState {
  TDest Dest = TDest::Normal;
  TCharState Char;
  TParaState Para;
  int Uc = 1;
  int Field = -1;  // index in FFields of the field the group belongs to, -1 none or not kept
  // What the group's end completes.
  bool OwnsField = false, OwnsPicture = false, OwnsStyleSheet = false, OwnsStyle = false;
  bool OwnsShapeValue = false, OwnsList = false, OwnsListLevel = false;
  bool OwnsListOverride = false, OwnsOldList = false, OwnsFontEntry = false;
  bool OwnsFontTable = false, NestTableProps = false, InBackground = false, InShape = false;
};

struct TFont {
  QString Name;
  int CodePage = 0;  // 0: the document's code page
};

struct TStyle {
  TCharState Char;
  TParaState Para;
};

struct TListLevel {
  int Nfc = 0;
  QString Text;
};

struct TPict {
  enum class TKind { Unknown, Png, Jpeg, Emf, Wmf, Dib, Ddb, Unsupported } Kind = TKind::Unknown;
  int Width = 0, Height = 0, GoalWidth = 0, GoalHeight = 0, ScaleX = 100, ScaleY = 100;
  int BitsPerPixel = 1, WidthBytes = 0;
  QByteArray Data;
  int HighNibble = -1;
  bool ForBody = false;
};

struct TFieldState {
  QString Instruction;
};

struct TOpenTable {
  std::unique_ptr<TTableNode> Table = std::make_unique<TTableNode>();
  TRowNode Row;
  TContent Cell;
};

enum class TBorderTarget { None, ParagraphBottom, ParagraphOther, Row, Cell };

class TParser {
 public:
  explicit TParser(const QByteArray& bytes);
  void Run();

  TDocumentContent& Content() { return FContent; }
  QStringList& Warnings() { return FWarnings; }
  bool Partial() const { return FPartial; }
  bool SawRtfHeader() const { return FSawHeader; }

  // Used by the control word handlers.
  TGroupState& Top() { return FStack.back(); }
  void Warn(const QString& warning);
  void HandleWord(std::string_view word, bool hasParameter, int parameter);
  void HandleSymbol(char symbol);
  // A formatting word (rtf_format_words.cpp); false when the word is of another kind.
  bool FormatWord(TWord word, bool hasParameter, int parameter);
  void StructureWord(TWord word, int value, bool hasParameter, int parameter);

 private:
  friend struct TWordHandlers;

  // Text
  void PendByte(char byte) { FPending.push_back(byte); }
  void FlushPending();
  void AppendText(const QString& text);
  void AppendToBody(const QString& text);
  void AppendCharacter(char16_t c);
  QTextCharFormat CurrentCharFormat();
  int CodePageOf(const TCharState& state) const;
  void TableText(std::string_view text);

  // Groups
  void OpenGroup();
  void CloseGroup();
  void EndGroupActions(const TGroupState& closing);

  // Paragraphs and tables (rtf_parser_flow.cpp)
  QTextBlockFormat BlockFormat(const TParaState& para, bool empty) const;
  int ListIndex(const TParaState& para);
  void EndParagraph(int depth);
  void EndCell(int level);
  void EndRow(int level);
  void Reach(int depth);
  void CloseTable();
  TContent& Container(int depth);
  int ParagraphDepth() const;
  int RowDefLevel() const;
  void PageBreak();

  // Pictures (rtf_parser_flow.cpp)
  void PictureData(std::string_view text);
  void FinishPicture();
  void FinishDocument();

  TRtfLexer FLexer;
  std::vector<TGroupState> FStack;
  int FOverflowDepth = 0;   // groups past kMaxGroupDepth, counted but not stacked
  int FSkipDepth = 0;       // groups opened inside a skipped destination
  bool FIgnorable = false;  // after \*
  int FSkipChars = 0;       // Unicode fallback still to skip
  bool FDone = false, FSawHeader = false, FPartial = false;
  std::string FPending;  // 8-bit text not yet decoded
  int FPendingCodePage = 0;

  TCodePages FCodePages;
  int FAnsiCodePage = 1252;
  int FDefaultFont = -1;
  std::map<int, TFont> FFonts;
  int FFontEntry = 0, FFontEntryCodePage = 0;
  std::string FFontName;
  std::vector<QColor> FColors;
  QColor FColorEntry;
  bool FColorEntryUsed = false;
  std::map<int, TStyle> FStyles;
  int FStyleId = 0;
  bool FStyleUsable = true;
  std::string FStyleName;
  std::map<int, std::vector<TListLevel>> FListTable;  // by \listid
  std::vector<TListLevel> FListLevels;
  TListLevel FListLevel;
  int FListId = 0, FOverrideListId = 0, FOverrideLs = 0;
  std::map<int, int> FOverrides;  // \ls -> \listid
  std::map<int, int> FListKeys;   // list key -> index in FContent.Lists
  QString FLevelText, FTitle, FShapeName, FShapeValue, FBookmarkName;
  bool FShapeHadContent = false;

  struct TOpenBookmark {
    QString Name;
    bool Used = false, Ended = false;
  };
  std::vector<TOpenBookmark> FBookmarks;
  std::vector<TFieldState> FFields;

  bool FFormatDirty = true;
  QTextCharFormat FFormat;
  TParagraph FParagraph;
  bool FBreakAfter = false;
  bool FAbsorbPar = false;  // a \par right after a page break that ended the paragraph
  std::vector<TOpenTable> FOpen;
  std::array<TRowDef, stream::kMaxNestingDepth + 1> FRowDefs;
  int FRowDefLevel = 1;
  TCellDef FCellDef;
  TBorderTarget FBorderTarget = TBorderTarget::None;
  TPict FPict;
  int FPictureCount = 0;

  struct TPageState {
    bool Seen = false, Landscape = false;
    int Width = 0, Height = 0, Left = -1, Right = -1, Top = -1, Bottom = -1;
  } FPage;

  TDocumentContent FContent;
  QStringList FWarnings;
};

}  // namespace qp::rtf
