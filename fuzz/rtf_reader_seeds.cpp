// Writes RTF into the folder given as the only argument, as a starting corpus for the RTF
// reader fuzzer: our own RTF of the sample documents (hexadecimal and binary pictures, two code
// pages), the foreign fixtures of the RTF tests and a few hand-made constructs.
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include "export/rtf/rtf_writer.h"
#include "sample_documents.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) return 2;
  const QString folder = QString::fromLocal8Bit(argv[1]);
  bool ok = true;
  const auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile file(folder + "/" + name);
    ok = ok && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
  };
  const auto rich = qp::test::RichSampleDocument();
  write("rich.rtf", qp::TRtfWriter().Write(*rich));
  qp::TRtfWriteOptions binary;
  binary.BinaryPictures = true;
  binary.CodePage = 1251;
  write("rich-binary-1251.rtf", qp::TRtfWriter(binary).Write(*rich));
  write("text.rtf", qp::TRtfWriter().Write(*qp::test::TextDocument(3000)));
  const QDir fixtures(QStringLiteral(QP_RTF_FIXTURES));
  for (const QString& name : fixtures.entryList({"*.rtf"})) {
    QFile file(fixtures.filePath(name));
    ok = ok && file.open(QIODevice::ReadOnly);
    write(name, file.readAll());
  }
  write("cyrillic.rtf", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2\\par}");
  write("shift-jis.rtf", "{\\rtf1{\\fonttbl{\\f0\\fcharset128 M;}}\\f0 \\'93\\'fa\\'96{\\par}");
  write("unicode.rtf", "{\\rtf1 {\\uc0\\u1046 a}{\\uc2\\u1046\\'c6\\'c6b}\\u-10179 ?\\u-8704 ?}");
  write("old-list.rtf", "{\\rtf1{\\pard{\\*\\pn\\pnlvlbody\\pnucrm}{\\pntext I.\\tab}one\\par}}");
  write("nested.rtf",
        "{\\rtf1\\trowd\\clvmgf\\cellx1000\\clmgf\\cellx2000\\clmrg\\cellx3000\\pard\\intbl a\\cell"
        "\\pard\\intbl\\itap2 c\\nestcell{\\*\\nesttableprops\\trowd\\cellx500\\nestrow}"
        "{\\nonesttables\\par}\\pard\\intbl\\itap1\\cell\\cell\\row}");
  write("dib.rtf",
        "{\\rtf1{\\pict\\dibitmap0\\picw1\\pich1 2800000001000000010000000100180000000000040000"
        "00000000000000000000000000000000000000ff00}{\\pict\\wbitmap0\\picw8\\pich2"
        "\\wbmbitspixel1\\wbmwidthbytes2 ff0000ff}}");
  return ok ? 0 : 1;
}
