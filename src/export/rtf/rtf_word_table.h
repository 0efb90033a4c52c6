// The control words the RTF reader knows, each with what it stands for: a formatting property,
// a destination, a piece of the document's structure or a character. Words the reader does not
// know are not listed. The table is built once; any thread may look words up.
#pragma once

#include <cstdint>
#include <string_view>

namespace qp::rtf {

// clang-format off
enum class TWord : std::uint8_t {
  // document
  Rtf, Ansi, Mac, Pc, Pca, AnsiCpg, Deff, FontTable, ColorTable, StyleSheet, Info, Title, ListTable,
  ListOverrideTable, Background, PaperW, PaperH, MargL, MargR, MargT, MargB, Landscape,
  // tables of fonts, colours, styles
  F, FCharset, Cpg, Red, Green, Blue, S, Cs, Ds, Ts, OutlineLevel,
  // characters
  Plain, B, I, Ul, UlDotted, UlDash, UlDashDot, UlDashDotDot, UlWave, UlNone, Strike, Caps, SmallCaps,
  Fs, Cf, Cb, Super, Sub, NoSuperSub, U, Uc,
  // paragraphs
  Pard, Ql, Qr, Qc, Qj, Li, Ri, Fi, Sb, Sa, Sl, SlMult, Tx, Tqr, Tqc, Tqdec, CbPat, InTbl, Itap,
  Ls, Ilvl, PageBb, BrdrB, BrdrOther, BrdrW, BrdrCf, BrdrStyle, BrdrNone, Pn, PnBullet, PnBody,
  PnLevel, PnDec, PnUcLtr, PnLcLtr, PnUcRm, PnLcRm,
  // flow
  Par, Line, Tab, Page, Cell, NestCell, Row, NestRow, Char,
  // tables
  TRowD, CellX, ClMgf, ClMrg, ClVmgf, ClVmrg, ClCbPat, ClVertT, ClVertC, ClVertB, TrBrdr, ClBrdr,
  TrGaph, TrQl, TrQc, TrQr, NestTableProps,
  // fields, bookmarks
  Field, FldInst, FldRslt, BkmkStart, BkmkEnd,
  // pictures and shapes
  Pict, PngBlip, JpegBlip, EmfBlip, WMetafile, DibBitmap, WBitmap, OtherBlip, PicW, PicH, PicWGoal,
  PicHGoal, PicScaleX, PicScaleY, WbmBitsPixel, WbmWidthBytes, Bin, ShpPict, Shp, ShpTxt, ShpRslt,
  Sn, Sv, Result,
  // list table
  List, ListId, ListLevel, LevelNfc, LevelText, ListOverride,
  // destinations skipped whole
  Skip, SkipFootnote, SkipHeader,
};
// clang-format on

struct TWordEntry {
  TWord Word;
  int Value = 0;  // the character of a TWord::Char
};

// The entry of a control word, null when the reader does not know it.
const TWordEntry* FindWord(std::string_view word);

}  // namespace qp::rtf
