// Control words of structure: text flow, tables, fields, bookmarks, pictures and shapes, the
// list table and skipped destinations, and what a group's end completes. Formatting words are
// in rtf_format_words.cpp, the table of words in rtf_word_table.cpp.
#include <algorithm>

#include "export/rtf/rtf_parser.h"

namespace qp::rtf {

void TParser::HandleSymbol(char symbol) {
  switch (symbol) {
    case '\\':
    case '{':
    case '}':
      // Escaped backslashes and braces are literal characters: in the font table and style sheet
      // they become table text, in picture data they are dropped, and elsewhere they join the
      // pending bytes.
      if (Top().Dest == TDest::FontTable || Top().Dest == TDest::StyleSheet) {
        TableText(std::string_view(&symbol, 1));
      } else if (Top().Dest == TDest::Picture) {
        // not picture data
      } else {
        // The code page is taken when the pending buffer starts empty, so a run of pending bytes
        // decodes with one code page.
        if (FPending.empty()) FPendingCodePage = CodePageOf(Top().Char);
        PendByte(symbol);
      }
      break;
    case '~':
      // \~ is a non-breaking space, \- a soft hyphen and \_ a non-breaking hyphen.
      AppendCharacter(0x00A0);
      break;
    case '-':
      AppendCharacter(0x00AD);
      break;
    case '_':
      AppendCharacter(0x2011);
      break;
    case '\n':
      // The lexer turns a backslash before a line end into this symbol, and it counts as \par.
      HandleWord("par", false, 0);
      break;
    case '*':
      // \* marks the next word's destination as optional.
      FIgnorable = true;
      break;
    default:
      break;
  }
}

void TParser::HandleWord(std::string_view word, bool hasParameter, int parameter) {
  const TWordEntry* entry = FindWord(word);
  if (!entry) {
    // An unknown optional destination turns the whole group into Skip, so its contents are
    // dropped; other unknown words are ignored.
    if (FIgnorable) Top().Dest = TDest::Skip;  // an optional destination we do not know
    return;
  }
  // Pending bytes are decoded before any known word runs, so they take the formatting in effect
  // before the word changes it.
  FlushPending();
  // FormatWord handles formatting and returns false for words it does not know, which then go to
  // StructureWord.
  if (!FormatWord(entry->Word, hasParameter, parameter))
    StructureWord(entry->Word, entry->Value, hasParameter, parameter);
  // \ls inside a list override names the override
  if (entry->Word == TWord::Ls && Top().Dest == TDest::ListOverrideTable) FOverrideLs = parameter;
}

void TParser::StructureWord(TWord w, int value, bool hasParameter, int parameter) {
  const int p = hasParameter ? parameter : 1;  // a toggle without a number switches on
  TGroupState& g = Top();
  TCharState& c = g.Char;
  TParaState& para = g.Para;
  const bool normal = g.Dest == TDest::Normal;
  const auto charChanged = [this] { FFormatDirty = true; };
  (void)p;
  (void)c;
  (void)para;
  switch (w) {
    case TWord::U:
      if (hasParameter) {
        AppendCharacter(char16_t(parameter & 0xFFFF));
        FSkipChars = g.Uc;
      }
      break;
    case TWord::Par:
      // When FAbsorbPar is set and the paragraph has no runs yet, this \par only clears the flag.
      // \par outside normal text is ignored.
      if (normal && FAbsorbPar && FParagraph.Runs.empty())
        FAbsorbPar = false;
      else if (normal)
        EndParagraph(ParagraphDepth());
      break;
    case TWord::Line:
      AppendCharacter(0x2028);
      break;
    case TWord::Tab:
      AppendCharacter(u'\t');
      break;
    case TWord::Char:
      AppendCharacter(char16_t(value));
      break;
    case TWord::Page:
      if (normal) PageBreak();
      break;
    case TWord::Cell:
      if (normal) EndCell(1);
      break;
    case TWord::NestCell:
      // Nested cells and rows end at depth two or deeper, even when the paragraph depth reads
      // lower.
      if (normal) EndCell(std::max(2, ParagraphDepth()));
      break;
    case TWord::Row:
      // \row is also taken inside a nested-table-properties group, where the destination is not
      // normal text.
      if (normal || g.NestTableProps) EndRow(1);
      break;
    case TWord::NestRow:
      EndRow(std::max(2, ParagraphDepth()));
      break;
    case TWord::TRowD:
      // Row definitions are kept per nesting level; \trowd resets the definition at its level and
      // any pending cell properties.
      FRowDefLevel = g.NestTableProps ? std::max(2, ParagraphDepth()) : 1;
      FRowDefs[FRowDefLevel] = TRowDef{};
      FCellDef = TCellDef{};
      break;
    case TWord::CellX: {
      TRowDef& row = FRowDefs[RowDefLevel()];
      // The cell properties gathered since the last \cellx or \trowd belong to this cell. They are
      // copied in and reset, and a row stops taking cells after 4096.
      FCellDef.Right = std::clamp(parameter, -15000000, 15000000);
      if (row.Cells.size() < 4096) row.Cells.push_back(FCellDef);
      FCellDef = TCellDef{};
      break;
    }
    case TWord::ClMgf:
      FCellDef.HorizontalFirst = true;
      break;
    case TWord::ClMrg:
      FCellDef.HorizontalMerged = true;
      break;
    case TWord::ClVmgf:
      FCellDef.VerticalFirst = true;
      break;
    case TWord::ClVmrg:
      FCellDef.VerticalMerged = true;
      break;
    case TWord::ClCbPat:
      // Index 0 and indexes outside the colour table leave the cell without a background.
      if (parameter > 0 && size_t(parameter) < FColors.size())
        FCellDef.Background = FColors[parameter];
      break;
    case TWord::ClVertT:
      FCellDef.VerticalAlign = Qt::AlignTop;
      break;
    case TWord::ClVertC:
      FCellDef.VerticalAlign = Qt::AlignVCenter;
      break;
    case TWord::ClVertB:
      FCellDef.VerticalAlign = Qt::AlignBottom;
      break;
    case TWord::TrGaph:
      FRowDefs[RowDefLevel()].GapTwips = std::clamp(parameter, 0, 15000);
      break;
    case TWord::TrQl:
    case TWord::TrQc:
    case TWord::TrQr:
      FRowDefs[RowDefLevel()].Align = w == TWord::TrQl   ? Qt::AlignLeft
                                      : w == TWord::TrQc ? Qt::AlignHCenter
                                                         : Qt::AlignRight;
      break;
    case TWord::NestTableProps:
      g.NestTableProps = true;
      break;
    case TWord::Field:
      // Fields nested past the limit keep their result text but not their code.
      g.Field = -1;
      if (FFields.size() < 64) {
        FFields.emplace_back();
        // OwnsField makes the group's end pop this field again.
        g.OwnsField = true;
        g.Field = int(FFields.size()) - 1;
      }
      break;
    case TWord::FldInst:
      g.Dest = g.Field >= 0 ? TDest::FieldInstruction : TDest::Skip;
      break;
    case TWord::FldRslt:
      if (g.Field >= 0 && size_t(g.Field) < FFields.size()) {
        // HYPERLINK "target" [\l "bookmark"]: the result's text is the link.
        const QString instruction = FFields[g.Field].Instruction.trimmed();
        if (instruction.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive)) {
          QString target, bookmark;
          QString* next = &target;
          // Everything after the 9-letter keyword is read as arguments. The first value goes to
          // the target, and a value after \l goes to the bookmark. Any other switch discards the
          // value that follows it, and only the first value for each slot is kept.
          const QString args = instruction.mid(9);
          for (qsizetype i = 0; i < args.size(); ++i) {
            const QChar ch = args[i];
            if (ch.isSpace()) continue;
            if (ch == u'\\' && i + 1 < args.size()) {
              next = args[i + 1] == u'l' ? &bookmark : nullptr;
              ++i;
              continue;
            }
            QString value;
            if (ch == u'"') {
              for (++i; i < args.size() && args[i] != u'"'; ++i) {
                // Inside quotes, a doubled backslash gives one backslash.
                if (args[i] == u'\\' && i + 1 < args.size() && args[i + 1] == u'\\') ++i;
                value += args[i];
              }
            } else {
              for (; i < args.size() && !args[i].isSpace(); ++i) value += args[i];
            }
            if (next && next->isEmpty()) *next = value;
            next = nullptr;
          }
          // HYPERLINK "doc.html" \l "part" gives doc.html#part; with only \l "part", the link is
          // #part.
          if (!bookmark.isEmpty()) target += u'#' + bookmark;
          if (!target.isEmpty()) {
            // The link is set on this group's character state, so the result text carries it until
            // the group closes.
            c.Href = target;
            charChanged();
          }
        }
      }
      // A skipped group stays skipped; any other group goes back to normal text, so the result is
      // body text.
      g.Dest = g.Dest == TDest::Skip ? TDest::Skip : TDest::Normal;
      break;
    case TWord::BkmkStart:
    case TWord::BkmkEnd:
      g.Dest = w == TWord::BkmkStart ? TDest::BookmarkStart : TDest::BookmarkEnd;
      FBookmarkName.clear();
      break;
    case TWord::Pict:
      // A \pict inside picture data is skipped rather than restarting the picture in progress.
      if (g.Dest == TDest::Picture) {
        g.Dest = TDest::Skip;
        break;
      }
      FPict = TPict{};
      // A picture is placed in the body only outside the page background, and only in normal text
      // or in a shape value.
      FPict.ForBody = !g.InBackground && (normal || g.Dest == TDest::ShapeValue);
      g.Dest = TDest::Picture;
      // OwnsPicture makes the group's end finish the picture.
      g.OwnsPicture = true;
      break;
    case TWord::PngBlip:
      FPict.Kind = TPict::TKind::Png;
      break;
    case TWord::JpegBlip:
      FPict.Kind = TPict::TKind::Jpeg;
      break;
    case TWord::EmfBlip:
      FPict.Kind = TPict::TKind::Emf;
      break;
    case TWord::WMetafile:
      FPict.Kind = TPict::TKind::Wmf;
      break;
    case TWord::DibBitmap:
      FPict.Kind = TPict::TKind::Dib;
      break;
    case TWord::WBitmap:
      FPict.Kind = TPict::TKind::Ddb;
      break;
    case TWord::OtherBlip:
      FPict.Kind = TPict::TKind::Unsupported;
      break;
    case TWord::PicW:
      FPict.Width = parameter;
      break;
    case TWord::PicH:
      FPict.Height = parameter;
      break;
    case TWord::PicWGoal:
      FPict.GoalWidth = parameter;
      break;
    case TWord::PicHGoal:
      FPict.GoalHeight = parameter;
      break;
    case TWord::PicScaleX:
      FPict.ScaleX = std::clamp(parameter, 1, 10000);
      break;
    case TWord::PicScaleY:
      FPict.ScaleY = std::clamp(parameter, 1, 10000);
      break;
    case TWord::WbmBitsPixel:
      FPict.BitsPerPixel = parameter;
      break;
    case TWord::WbmWidthBytes:
      FPict.WidthBytes = parameter;
      break;
    case TWord::Bin: {
      bool cut = false;
      // \bin reads its bytes straight from the lexer, so they are never tokenized. Without a
      // parameter, no bytes are read.
      const std::string_view data = FLexer.TakeBinary(hasParameter ? parameter : 0, cut);
      // Outside picture data, the bytes are read and thrown away.
      if (g.Dest == TDest::Picture) FPict.Data.append(data.data(), qsizetype(data.size()));
      if (cut) {
        // Data cut short by the end of the input marks the result as partial.
        FPartial = true;
        Warn(QStringLiteral("Binary data runs past the end of the RTF data."));
      }
      break;
    }
    // These words change nothing, so their contents are read in the current destination.
    case TWord::ShpPict:
    case TWord::Result:
      break;
    case TWord::Shp:
      g.InShape = true;
      FShapeHadContent = false;
      break;
    case TWord::ShpTxt:
      if (!g.InBackground) {
        // Shape text becomes body text unless it is in the background, and it marks that the shape
        // supplied content.
        g.Dest = TDest::Normal;
        FShapeHadContent = true;
      }
      break;
    case TWord::ShpRslt:
      // The shape result is skipped when the shape text already gave the content, or in the
      // background, so the content does not appear twice.
      if (FShapeHadContent || g.InBackground) g.Dest = TDest::Skip;
      break;
    case TWord::Sn:
      g.Dest = TDest::ShapeName;
      FShapeName.clear();
      break;
    case TWord::Sv:
      g.Dest = TDest::ShapeValue;
      g.OwnsShapeValue = true;
      FShapeValue.clear();
      break;
    case TWord::List:
      // List words count only inside the list table or override table; elsewhere they are ignored.
      if (g.Dest == TDest::ListTable) {
        g.OwnsList = true;
        FListId = 0;
        FListLevels.clear();
      }
      break;
    case TWord::ListId:
      if (g.Dest == TDest::ListTable) FListId = parameter;
      if (g.Dest == TDest::ListOverrideTable) FOverrideListId = parameter;
      break;
    case TWord::ListLevel:
      if (g.Dest == TDest::ListTable) {
        g.OwnsListLevel = true;
        FListLevel = TListLevel{};
      }
      break;
    case TWord::LevelNfc:
      FListLevel.Nfc = parameter;
      break;
    case TWord::LevelText:
      if (g.Dest == TDest::ListTable) {
        g.Dest = TDest::LevelText;
        FLevelText.clear();
      }
      break;
    case TWord::ListOverride:
      if (g.Dest == TDest::ListOverrideTable) {
        g.OwnsListOverride = true;
        FOverrideListId = 0;
        FOverrideLs = 0;
      }
      break;
    case TWord::SkipFootnote:
      Warn(QStringLiteral("Footnotes were left out."));
      g.Dest = TDest::Skip;
      break;
    case TWord::SkipHeader:
      Warn(QStringLiteral("Headers and footers were left out."));
      g.Dest = TDest::Skip;
      break;
    case TWord::Skip:
      g.Dest = TDest::Skip;
      break;
    default:
      break;
  }
}

// Top() is already the enclosing group here; closing is the group that just ended, and its flags
// choose what gets completed.
void TParser::EndGroupActions(const TGroupState& closing) {
  TGroupState& parent = Top();
  if (closing.OwnsPicture) FinishPicture();
  // This pops the last field; fields are opened and closed by nested groups, so that is the
  // closing group's field.
  if (closing.OwnsField && !FFields.empty()) FFields.pop_back();
  if (closing.Dest == TDest::Title) FContent.Title = FTitle.trimmed();
  if (closing.Dest == TDest::BookmarkStart && !FBookmarkName.isEmpty()) {
    // FFormatDirty makes the next run pick up the bookmark change.
    FBookmarks.push_back({FBookmarkName.trimmed()});
    FFormatDirty = true;
  }
  if (closing.Dest == TDest::BookmarkEnd) {
    const QString name = FBookmarkName.trimmed();
    for (auto it = FBookmarks.begin(); it != FBookmarks.end(); ++it)
      if (it->Name == name) {
        // A bookmark around no text marks the next character.
        if (it->Used)
          FBookmarks.erase(it);
        else
          it->Ended = true;
        FFormatDirty = true;
        break;
      }
  }
  if (closing.OwnsShapeValue && closing.InBackground &&
      FShapeName.compare(QLatin1String("fillColor"), Qt::CaseInsensitive) == 0) {
    bool ok = false;
    // The value is read with red in the low byte and blue in the high byte: 255 gives red 255,
    // green 0, blue 0. Only a fillColor inside the page background sets the page colour.
    const long long value = FShapeValue.trimmed().toLongLong(&ok);
    if (ok && value >= 0 && value <= 0xFFFFFF)
      FContent.PageColor = QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int(value >> 16));
  }
  // Level text is stored before the level is pushed, and levels before their list, because inner
  // groups close first.
  if (closing.Dest == TDest::LevelText) FListLevel.Text = FLevelText;
  // A list keeps at most nine levels; a list with a repeated id replaces the earlier one.
  if (closing.OwnsListLevel && FListLevels.size() < 9) FListLevels.push_back(FListLevel);
  if (closing.OwnsList && FListTable.size() < 4096) FListTable[FListId] = FListLevels;
  if (closing.OwnsListOverride && FOverrides.size() < 4096)
    FOverrides[FOverrideLs] = FOverrideListId;
  if (closing.OwnsOldList) {
    // Numbering set inside a \pn group is copied to the enclosing group, so it still applies after
    // the group ends.
    parent.Para.OldListStyle = closing.Para.OldListStyle;
    parent.Para.OldListLevel = closing.Para.OldListLevel;
  }
}

}  // namespace qp::rtf
