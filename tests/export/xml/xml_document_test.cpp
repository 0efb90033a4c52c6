// The document as XML: the same model after a round trip, and refusal of what the stream
// would refuse (deep tables, bad grids, document type declarations, cut files).
#include <gtest/gtest.h>

#include "document/document_capture.h"
#include "document/document_facts.h"
#include "document/document_stream.h"
#include "export/xml/xml_document_format.h"
#include "sample_documents.h"
#include "support/export_test_support.h"

namespace qp {
namespace {

TEST(XmlDocument, RoundTripKeepsTheModel) {
  const auto sample = test::RichSampleDocument();
  const QByteArray xml = WriteXmlDocument(*sample);
  ASSERT_TRUE(LooksLikeXmlDocument(xml));
  const TReadResult read = ReadXmlDocument(xml);
  ASSERT_TRUE(read.Ok()) << read.Error.toStdString();
  EXPECT_EQ(stream::CaptureDocument(*read.Document), stream::CaptureDocument(*sample));
  EXPECT_EQ(TDocumentStream::Save(*read.Document), TDocumentStream::Save(*sample));
  EXPECT_EQ(WriteXmlDocument(*read.Document), xml);
}

TEST(XmlDocument, RefusesWhatTheStreamRefuses) {
  const auto sample = test::RichSampleDocument();
  const QByteArray xml = WriteXmlDocument(*sample);
  QByteArray deep =
      "<?xml version=\"1.0\"?><quillpad-document version=\"1\"><formats>"
      "<format kind=\"1\"/><format kind=\"5\"><property id=\"12288\" "
      "type=\"int\">1</property></format></formats>"
      "<document root-frame=\"1\" margin=\"4\" indent-width=\"40\" page-width=\"-1\" "
      "page-height=\"-1\"/><body>";
  for (int i = 0; i < 40; ++i) deep += "<block format=\"0\"/><frame format=\"1\">";
  struct TCase {
    const char* Name;
    QByteArray Xml;
  };
  const TCase cases[] = {
      {"cut", xml.left(xml.size() / 2)},
      {"doctype", QByteArray(xml).replace("<quillpad-document",
                                          "<!DOCTYPE x [<!ENTITY e \"ee\">]><quillpad-document")},
      {"bad index", QByteArray(xml).replace("<run format=\"", "<run format=\"9")},
      {"bad grid", QByteArray(xml).replace("column-span=\"2\"", "column-span=\"3\"")},
      {"huge number", QByteArray(xml).replace("indent-width=\"40\"", "indent-width=\"1e300\"")},
      {"nested 40 deep", deep},
      {"not ours", "<?xml version=\"1.0\"?><html/>"},
  };
  for (const TCase& c : cases) {
    const TReadResult read = ReadXmlDocument(c.Xml);
    EXPECT_FALSE(read.Ok()) << c.Name;
    EXPECT_FALSE(read.Error.isEmpty()) << c.Name;
  }
}

}  // namespace
}  // namespace qp
