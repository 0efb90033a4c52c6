/*
 * Builds the fixed XML parts of a WordprocessingML package as strings, plus the escaping the
 * writer applies to every text and attribute value. Each function returns a complete part starting
 * with the XML declaration, and the writer encodes it as UTF-8 under the name the other parts
 * refer to. Styles() defines the Heading1 to Heading6, Hyperlink and TableNormal styles that the
 * writer's paragraphs and runs name. ContentTypes() must be given every media extension the
 * package carries.
 */
#include "export/docx/docx_parts.h"

#include <QDateTime>

#include "export/common/markup_escape.h"

namespace qp::docx {

// Any character AppendEntity writes is skipped afterwards. Other characters are copied unless XML
// cannot hold them, so the result can be shorter than the input. Surrogate pairs pass through
// unchanged.
QString Escape(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (AppendEntity(out, c)) continue;
    // XML 1.0 allows no other control characters.
    if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') &&
        c != QLatin1Char('\r'))
      continue;
    // U+FFFE and U+FFFF are not XML characters either, so they are dropped too.
    if (c.unicode() == 0xFFFE || c.unicode() == 0xFFFF) continue;
    out += c;
  }
  return out;
}

QString ContentTypes(const QStringList& mediaExtensions) {
  QString out = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>");
  for (const QString& extension : mediaExtensions) {
    // Only jpg needs a mapped name. Other extensions form the media type directly, so png gives
    // image/png and gif gives image/gif.
    const QString type = extension == QLatin1String("jpg") ? QStringLiteral("image/jpeg")
                                                           : QStringLiteral("image/") + extension;
    out += QStringLiteral("<Default Extension=\"%1\" ContentType=\"%2\"/>").arg(extension, type);
  }
  // The Overrides name every part other than media and relationships. A part listed here but
  // missing from the zip, or added but not listed, leaves the package inconsistent.
  out += QStringLiteral(
      "<Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/"
      "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
      "<Override PartName=\"/word/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
      "<Override PartName=\"/word/numbering.xml\" "
      "ContentType=\"application/"
      "vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>"
      "<Override PartName=\"/word/settings.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/"
      ">"
      "<Override PartName=\"/docProps/core.xml\" "
      "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
      "</Types>");
  return out;
}

// These are package-level relationships: rId1 points at the main document and rId2 at the core
// properties. Their ids are separate from those in word/_rels/document.xml.rels.
QString PackageRelationships() {
  return QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"word/document.xml\"/>"
      "<Relationship Id=\"rId2\" "
      "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
      "core-properties\" Target=\"docProps/core.xml\"/>"
      "</Relationships>");
}

// The document defaults are Arial at w:sz 20 half-points, no space after paragraphs, and single
// line spacing.
QString Styles() {
  QString out = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" "
      "w:cs=\"Arial\"/>"
      "<w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/></w:rPr></w:rPrDefault>"
      "<w:pPrDefault><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" "
      "w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>"
      "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
      "w:val=\"Normal\"/><w:qFormat/></w:style>");
  // Half-point sizes per heading level, indexed by level minus one. outlineLvl is zero-based, so
  // Heading1 gets 0 and Heading6 gets 5.
  static const int kSizes[] = {32, 26, 24, 22, 20, 20};
  for (int level = 1; level <= 6; ++level)
    out +=
        QStringLiteral(
            "<w:style w:type=\"paragraph\" w:styleId=\"Heading%1\"><w:name w:val=\"heading %1\"/>"
            "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/>"
            "<w:pPr><w:keepNext/><w:spacing w:before=\"240\" w:after=\"60\"/><w:outlineLvl "
            "w:val=\"%2\"/></w:pPr>"
            "<w:rPr><w:b/><w:sz w:val=\"%3\"/></w:rPr></w:style>")
            .arg(level)
            .arg(level - 1)
            .arg(kSizes[level - 1]);
  // The Hyperlink character style supplies the blue single underline, which is why the writer
  // omits w:u on links.
  out += QStringLiteral(
      "<w:style w:type=\"character\" w:styleId=\"Hyperlink\"><w:name w:val=\"Hyperlink\"/>"
      "<w:rPr><w:color w:val=\"0000FF\"/><w:u w:val=\"single\"/></w:rPr></w:style>"
      "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal "
      "Table\"/>"
      "<w:tblPr><w:tblCellMar><w:left w:w=\"60\" w:type=\"dxa\"/><w:right w:w=\"60\" "
      "w:type=\"dxa\"/></w:tblCellMar></w:tblPr></w:style>"
      "</w:styles>");
  return out;
}

// displayBackgroundShape is added only when the body carries a w:background, so that the page
// colour is shown.
QString Settings(bool showBackground) {
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
             "<w:settings "
             "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">%1"
             "<w:compat><w:compatSetting w:name=\"compatibilityMode\" "
             "w:uri=\"http://schemas.microsoft.com/office/word\" w:val=\"14\"/></w:compat>"
             "</w:settings>")
      .arg(showBackground ? QStringLiteral("<w:displayBackgroundShape/>") : QString());
}

// Created and modified both take the current UTC time at the moment of writing, in ISO form. Only
// the title varies, and it is escaped.
QString CoreProperties(const QString& title) {
  const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
             "<cp:coreProperties "
             "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
             "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
             "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
             "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
             "<dc:title>%1</dc:title><dc:creator>Vesk Quillpad</dc:creator>"
             "<dcterms:created xsi:type=\"dcterms:W3CDTF\">%2</dcterms:created>"
             "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">%2</dcterms:modified>"
             "</cp:coreProperties>")
      .arg(Escape(title), now);
}

}  // namespace qp::docx
