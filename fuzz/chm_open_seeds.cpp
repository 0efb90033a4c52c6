// Writes small compiled help files into the folder given as the only argument, as a starting
// corpus for the compiled help open fuzzer: an empty container, a few pages with the header
// streams, names of several scripts and depths, a page spanning several compressed blocks, and
// enough names for a directory of more than one listing chunk.
#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

#include "export/TChmDocument/chm_document.h"
#include "export/TChmDocument/chm_error.h"

namespace {

using TFiles = std::vector<std::pair<QString, QByteArray>>;

// Text that compresses, but not to nothing: every line differs.
QByteArray Lines(int count) {
  QByteArray out;
  for (int i = 0; i < count; ++i)
    out += "<p>Line " + QByteArray::number(i) + " of " + QByteArray::number(i * 7919 % 1000) +
           "</p>\r\n";
  return out;
}

bool WriteChm(const QString& path, const TFiles& files,
              const std::function<void(qp::TChmDocument&)>& setup = {}) {
  try {
    qp::TChmDocument doc(path, qp::omCreateReadWrite, 1252);
    for (const auto& [name, bytes] : files) doc.AddBuf(name, bytes.constData(), bytes.size());
    if (setup) setup(doc);
    doc.Close();
    return true;
  } catch (const qp::EChmError&) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) return 2;
  const QString folder = QString::fromLocal8Bit(argv[1]) + "/";
  const auto headers = [](qp::TChmDocument& doc) {
    doc.SetTitle("Notebook");
    doc.SetDefaultFile("index.htm");
    doc.SetTocFile("index.hhc");
    doc.SetLangID(0x0409);
    doc.Write();
  };
  TFiles pages = {
      {"index.htm", "<html><body><h1>Notebook</h1><a href=\"a.htm\">a</a></body></html>"},
      {"a.htm", "<html><body><p>First note</p><img src=\"pic.png\"></body></html>"},
      {"pic.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, '\0')},
      {"index.hhc",
       "<HTML><BODY><UL><LI> <OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"a\">"
       "<param name=\"Local\" value=\"a.htm\"></OBJECT></UL></BODY></HTML>"},
  };
  TFiles names = {
      {QString::fromUtf8("Кириллица.htm"), "cyrillic"},
      {QString::fromUtf8("中文页面.htm"), "chinese"},
      {"deep/er/folder/page.htm", "deep"},
      {"UPPER.HTM", "upper"},
      {"empty.htm", ""},
  };
  TFiles many;
  for (int i = 0; i < 300; ++i)
    many.emplace_back(QString("topics/page-%1-of-the-notebook.htm").arg(i, 3, 10, QChar('0')),
                      QByteArray::number(i));
  const bool ok = WriteChm(folder + "empty.chm", {}) &&
                  WriteChm(folder + "pages.chm", pages, headers) &&
                  WriteChm(folder + "names.chm", names) &&
                  WriteChm(folder + "blocks.chm", {{"long.htm", Lines(1500)}}, headers) &&
                  WriteChm(folder + "many.chm", many);
  return ok ? 0 : 1;
}
