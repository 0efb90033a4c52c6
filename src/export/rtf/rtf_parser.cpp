/*
 * Drives the RTF reader. Run pulls tokens from the lexer and keeps a stack of group states:
 * OpenGroup copies the parent's state and CloseGroup pops it. Each token is routed by the top
 * group's destination. 8-bit text and \'hh bytes collect in FPending under one code page until
 * FlushPending decodes them; group boundaries and direct character appends flush first, so a run
 * never mixes code pages or formatting. Body text goes through AppendToBody, which merges runs of
 * equal format, and TableText completes a font, colour or style entry at each ';'.
 */
#include "export/rtf/rtf_parser.h"

#include "export/common/link_target.h"

namespace qp::rtf {
namespace {

// Groups deeper than this are counted but share the state of the deepest stacked group, so a
// file of nothing but braces costs no memory per brace.
constexpr int kMaxGroupDepth = 1000;

}  // namespace

// The stack starts with one base group that CloseGroup never pops. Run pushes the "{\rtf" group on
// top of it, so a stack of size 1 after a close means the document has ended. Colour index 0 is an
// invalid QColor, standing for automatic colour.
TParser::TParser(const QByteArray& bytes) : FLexer(bytes.constData(), bytes.size()) {
  FStack.reserve(64);
  FStack.emplace_back();
  FColors.emplace_back();  // index 0: automatic colour
}

// Keeps warnings in first-seen order and drops repeats, so a warning raised for every token (as
// ParagraphDepth's can be) is listed once.
void TParser::Warn(const QString& warning) {
  if (!FWarnings.contains(warning)) FWarnings.append(warning);
}

// Input that does not start with "{\rtf" leaves FSawHeader false and reads nothing further. The
// rtf word itself then goes to HandleWord like any other word. The loop stops at the End token or
// when CloseGroup sees the document group end.
void TParser::Run() {
  // The first group opens the document; "{\rtf" must start it.
  TToken token = FLexer.Next();
  if (token.Kind != TToken::TKind::GroupOpen) return;
  token = FLexer.Next();
  if (token.Kind != TToken::TKind::Word || token.Word != "rtf") return;
  FSawHeader = true;
  OpenGroup();
  HandleWord(token.Word, token.HasParameter, token.Parameter);

  while (!FDone) {
    token = FLexer.Next();
    // The skipped destination's own closing brace reaches the switch when FSkipDepth is 0, so
    // CloseGroup pops it. \binN data is consumed here so its raw bytes are never lexed as braces
    // or words. End also falls through, so truncation is still reported.
    if (FSkipDepth > 0 || Top().Dest == TDest::Skip) {
      // Inside an ignored destination only braces and binary data matter.
      if (token.Kind == TToken::TKind::GroupOpen) {
        ++FSkipDepth;
        continue;
      }
      if (token.Kind == TToken::TKind::GroupClose && FSkipDepth > 0) {
        --FSkipDepth;
        continue;
      }
      if (token.Kind == TToken::TKind::Word && token.Word == "bin" && token.HasParameter) {
        bool cut = false;
        FLexer.TakeBinary(token.Parameter, cut);
        if (cut) FPartial = true;
        continue;
      }
      if (token.Kind != TToken::TKind::GroupClose && token.Kind != TToken::TKind::End) continue;
    }
    switch (token.Kind) {
      // End before the document group closes means the input was cut short. Content read so far is
      // still kept.
      case TToken::TKind::End:
        FPartial = true;
        FDone = true;
        break;
      case TToken::TKind::GroupOpen:
        OpenGroup();
        break;
      case TToken::TKind::GroupClose:
        CloseGroup();
        break;
      case TToken::TKind::Word:
        // FSkipChars is the Unicode fallback count. Each control word, symbol, hex byte or text
        // character consumes one. A counted \bin is still handled so that its binary data is not
        // read as text.
        if (FSkipChars > 0) {
          --FSkipChars;
          if (token.Word != "bin") break;
        }
        HandleWord(token.Word, token.HasParameter, token.Parameter);
        // Any control word clears FIgnorable, so the \* flag lasts only until the next word has
        // been handled.
        FIgnorable = false;
        break;
      case TToken::TKind::Symbol:
        if (FSkipChars > 0) {
          --FSkipChars;
          break;
        }
        HandleSymbol(token.Symbol);
        break;
      case TToken::TKind::Hex:
        if (FSkipChars > 0) {
          --FSkipChars;
          break;
        }
        // Picture hex data arrives as Text tokens, not Hex tokens. In the font table and style
        // sheet the raw byte joins the entry name; TableText decodes it later.
        if (Top().Dest == TDest::Picture) {
          // a stray \'hh in picture data is ignored
        } else if (Top().Dest == TDest::FontTable || Top().Dest == TDest::StyleSheet) {
          const char byte = char(token.Parameter);
          TableText(std::string_view(&byte, 1));
        } else {
          // The code page is fixed only when the buffer is empty, at the first byte after a flush.
          // Later bytes are decoded with that same page.
          if (FPending.empty()) FPendingCodePage = CodePageOf(Top().Char);
          PendByte(char(token.Parameter));
        }
        break;
      case TToken::TKind::Text: {
        std::string_view text = token.Word;
        // Example: FSkipChars 1 and the text "?abc" skips one byte and appends "abc". When the
        // text is shorter than the count, the rest carries over to the tokens that follow.
        if (FSkipChars > 0) {
          const size_t skip = std::min<size_t>(FSkipChars, text.size());
          FSkipChars -= int(skip);
          text.remove_prefix(skip);
        }
        if (text.empty()) break;
        // Colour table text is passed on so TableText sees each ';'. Text in Skip, Info, list
        // tables and other destinations is dropped.
        switch (Top().Dest) {
          case TDest::Picture:
            PictureData(text);
            break;
          case TDest::FontTable:
          case TDest::ColorTable:
          case TDest::StyleSheet:
            TableText(text);
            break;
          case TDest::Normal:
          case TDest::Title:
          case TDest::FieldInstruction:
          case TDest::BookmarkStart:
          case TDest::BookmarkEnd:
          case TDest::LevelText:
          case TDest::ShapeName:
          case TDest::ShapeValue:
            if (FPending.empty()) FPendingCodePage = CodePageOf(Top().Char);
            FPending.append(text);
            break;
          default:
            break;
        }
        break;
      }
    }
  }
  // Truncated input is still flushed and finished, so the paragraphs, tables and page setup read
  // so far reach the content.
  if (FPartial)
    Warn(
        QStringLiteral("The RTF data ends before its last group closes; the document may be "
                       "incomplete."));
  FlushPending();
  FinishDocument();
}

// Flushing first keeps text before the brace in the outer group's code page and format. A fallback
// count never crosses a group boundary. Past kMaxGroupDepth, only a counter grows and the deepest
// stacked state is reused.
void TParser::OpenGroup() {
  FlushPending();
  FSkipChars = 0;
  if (FStack.size() >= size_t(kMaxGroupDepth)) {
    if (FOverflowDepth == 0)
      Warn(QStringLiteral("Groups were nested too deeply; the innermost ones were merged."));
    ++FOverflowDepth;
    return;
  }
  // The child inherits the destination, formatting, Uc, field and the flags that are not reset.
  // The Owns flags are cleared because they mark what only the group that set them completes when
  // it closes.
  TGroupState state = FStack.back();
  state.OwnsField = state.OwnsPicture = state.OwnsStyleSheet = state.OwnsStyle = false;
  state.OwnsShapeValue = state.OwnsList = state.OwnsListLevel = false;
  state.OwnsListOverride = state.OwnsOldList = state.OwnsFontEntry = false;
  state.OwnsFontTable = false;
  // These read the parent before the push. A group opened directly inside the style sheet group or
  // font table group is one entry, and its accumulators restart.
  const bool styleEntry = FStack.back().OwnsStyleSheet;
  const bool fontEntry = FStack.back().OwnsFontTable;
  FStack.push_back(std::move(state));
  if (styleEntry) {
    // A style entry starts from plain formatting.
    Top().Char = TCharState{};
    Top().Para = TParaState{};
    Top().OwnsStyle = true;
    FStyleId = 0;
    FStyleUsable = true;
    FStyleName.clear();
  }
  if (fontEntry) {
    Top().OwnsFontEntry = true;
    FFontEntryCodePage = 0;
    FFontName.clear();
  }
}

// Overflow groups close by decrementing the counter alone. Any formatting they changed stays on
// the deepest stacked group. A surplus closing brace at the base level is ignored.
void TParser::CloseGroup() {
  FlushPending();
  FSkipChars = 0;
  FIgnorable = false;
  if (FOverflowDepth > 0) {
    --FOverflowDepth;
    return;
  }
  if (FStack.size() <= 1) return;
  // The group is popped before EndGroupActions runs, so Top() there already returns the enclosing
  // group. The format is marked dirty because the parent's character state may differ.
  TGroupState closing = std::move(FStack.back());
  FStack.pop_back();
  EndGroupActions(closing);
  FFormatDirty = true;
  if (FStack.size() == 1) FDone = true;  // the document's group has ended
}

// Decodes with the code page chosen at the first pending byte. The buffer is cleared before
// AppendText.
void TParser::FlushPending() {
  if (FPending.empty()) return;
  const QString text =
      FCodePages.Get(FPendingCodePage).Decode(FPending.data(), qsizetype(FPending.size()));
  FPending.clear();
  AppendText(text);
}

// A font of -1 falls back to the document default font. A missing font, or one whose CodePage is
// 0, uses FAnsiCodePage (1252 unless set otherwise). Example: an undeclared font 9 gives
// FAnsiCodePage.
int TParser::CodePageOf(const TCharState& state) const {
  const int font = state.Font >= 0 ? state.Font : FDefaultFont;
  if (auto found = FFonts.find(font); found != FFonts.end() && found->second.CodePage > 0)
    return found->second.CodePage;
  return FAnsiCodePage;
}

// Each size check runs before appending, so a string may pass its cap by one appended piece but
// grows no further. A field index outside FFields drops the instruction text.
void TParser::AppendText(const QString& text) {
  switch (Top().Dest) {
    case TDest::Normal:
      AppendToBody(text);
      break;
    case TDest::Title:
      if (FTitle.size() < 4096) FTitle += text;
      break;
    case TDest::FieldInstruction:
      if (Top().Field >= 0 && size_t(Top().Field) < FFields.size() &&
          FFields[Top().Field].Instruction.size() < 4096)
        FFields[Top().Field].Instruction += text;
      break;
    case TDest::BookmarkStart:
    case TDest::BookmarkEnd:
      if (FBookmarkName.size() < 1024) FBookmarkName += text;
      break;
    case TDest::LevelText:
      if (FLevelText.size() < 256) FLevelText += text;
      break;
    case TDest::ShapeName:
      if (FShapeName.size() < 256) FShapeName += text;
      break;
    case TDest::ShapeValue:
      if (FShapeValue.size() < 256) FShapeValue += text;
      break;
    default:
      break;
  }
}

// Flushes first so pending 8-bit bytes keep their place before the character.
void TParser::AppendCharacter(char16_t c) {
  FlushPending();
  AppendText(QString(QChar(c)));
}

// Built from the top group's character state. Caps wins over SmallCaps. HalfPoints 24 gives 12 pt.
// Every bookmark still open becomes an anchor name, each name once.
QTextCharFormat TParser::CurrentCharFormat() {
  const TCharState& c = Top().Char;
  QTextCharFormat f;
  if (c.Bold) f.setFontWeight(QFont::Bold);
  if (c.Italic) f.setFontItalic(true);
  if (c.Underline != QTextCharFormat::NoUnderline) f.setUnderlineStyle(c.Underline);
  if (c.Strike) f.setFontStrikeOut(true);
  if (c.Caps)
    f.setFontCapitalization(QFont::AllUppercase);
  else if (c.SmallCaps)
    f.setFontCapitalization(QFont::SmallCaps);
  if (c.Font >= 0)
    if (auto font = FFonts.find(c.Font); font != FFonts.end() && !font->second.Name.isEmpty())
      f.setFontFamilies(QStringList{font->second.Name});
  if (c.HalfPoints > 0) f.setFontPointSize(c.HalfPoints / 2.0);
  if (c.Foreground > 0 && size_t(c.Foreground) < FColors.size() && FColors[c.Foreground].isValid())
    f.setForeground(FColors[c.Foreground]);
  if (c.Background > 0 && size_t(c.Background) < FColors.size() && FColors[c.Background].isValid())
    f.setBackground(FColors[c.Background]);
  if (c.Vertical == 1) f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
  if (c.Vertical == 2) f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
  if (!c.Href.isEmpty()) {
    f.setAnchor(true);
    f.setAnchorHref(EncodeTarget(c.Href));
  }
  QStringList names;
  for (const TOpenBookmark& mark : FBookmarks)
    if (!names.contains(mark.Name)) names.append(mark.Name);
  if (!names.isEmpty()) {
    f.setAnchor(true);
    f.setAnchorNames(names);
  }
  return f;
}

// Replaces characters that would split blocks or act as object markers, and NUL, with U+FFFD. The
// text length is unchanged.
void TParser::AppendToBody(const QString& input) {
  QString text = input;
  // Separators would break the paragraph structure; they only come from odd \u values.
  for (QChar& c : text)
    if (c == QChar(0x2029) || c == QChar(0xFDD0) || c == QChar(0xFDD1) || c == u'\r' ||
        c == u'\n' || c == QChar(QChar::ObjectReplacementCharacter) || c.unicode() == 0)
      c = QChar(QChar::ReplacementCharacter);
  if (text.isEmpty()) return;
  if (FFormatDirty) {
    FFormat = CurrentCharFormat();
    FFormatDirty = false;
  }
  // A run holding only the object replacement character is a picture from FinishPicture, and it is
  // never extended.
  std::vector<TRunItem>& runs = FParagraph.Runs;
  if (!runs.empty() && runs.back().Format == FFormat &&
      runs.back().Text != QString(QChar(QChar::ObjectReplacementCharacter)))
    runs.back().Text += text;
  else
    runs.push_back({text, FFormat});
  // Text marks every open bookmark as used. Bookmarks already ended are dropped only after this
  // text carries their name, and the format is recomputed without them.
  bool ended = false;
  for (TOpenBookmark& mark : FBookmarks) {
    mark.Used = true;
    ended = ended || mark.Ended;
  }
  if (ended) {
    std::erase_if(FBookmarks, [](const TOpenBookmark& m) { return m.Ended; });
    FFormatDirty = true;
  }
}

// Bytes before ';' build the current name, capped at 256. Each ';' completes one entry of the top
// destination.
void TParser::TableText(std::string_view text) {
  for (char c : text) {
    if (c != ';') {
      if (Top().Dest == TDest::FontTable && FFontName.size() < 256) FFontName.push_back(c);
      if (Top().Dest == TDest::StyleSheet && FStyleName.size() < 256) FStyleName.push_back(c);
      continue;
    }
    switch (Top().Dest) {
      case TDest::FontTable: {
        // The name is decoded with the entry's own code page, else the document's. CodePage 0 is
        // stored so CodePageOf keeps falling back.
        const int page = FFontEntryCodePage > 0 ? FFontEntryCodePage : FAnsiCodePage;
        TFont& font = FFonts[FFontEntry];
        font.Name =
            FCodePages.Get(page).Decode(FFontName.data(), qsizetype(FFontName.size())).trimmed();
        font.CodePage = FFontEntryCodePage;
        FFontName.clear();
        FFontEntryCodePage = 0;
        break;
      }
      case TDest::ColorTable:
        // An entry without colour values is stored as an invalid QColor, which the format builders
        // treat as no colour. The table is capped at 65536 entries.
        if (FColors.size() < 65536) FColors.push_back(FColorEntryUsed ? FColorEntry : QColor());
        FColorEntry = QColor(0, 0, 0);
        FColorEntryUsed = false;
        break;
      case TDest::StyleSheet:
        // Only the group that opened the entry stores a style. The name is read as Latin-1 and
        // lowercased; for example "Heading 2" gives "2" after the first 8 characters, so Heading
        // becomes 2. Levels outside 1 to 6 are ignored.
        if (Top().OwnsStyle && FStyleUsable && FStyles.size() < 4096) {
          TStyle style{Top().Char, Top().Para};
          const QString name = QString::fromLatin1(FStyleName.data(), qsizetype(FStyleName.size()))
                                   .trimmed()
                                   .toLower();
          if (name.startsWith(QLatin1String("heading "))) {
            const int level = name.mid(8).toInt();
            if (level >= 1 && level <= 6) style.Para.Heading = level;
          }
          FStyles[FStyleId] = style;
        }
        FStyleName.clear();
        break;
      default:
        break;
    }
  }
}

}  // namespace qp::rtf
