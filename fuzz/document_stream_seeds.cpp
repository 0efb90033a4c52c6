// Writes valid document streams into the folder given as the only argument, as a starting
// corpus for the document stream fuzzer.
#include <QFile>
#include <QGuiApplication>
#include <QTextCursor>
#include <QTextTable>

#include "document/document_stream.h"
#include "sample_documents.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) return 2;
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const auto write = [&](const QString& name, const QTextDocument& document) {
    QFile file(folder + "/" + name);
    if (!file.open(QIODevice::WriteOnly)) return false;
    return file.write(qp::TDocumentStream::Save(document)) >= 0;
  };
  QTextDocument empty;
  QTextDocument table;
  QTextCursor cursor(&table);
  QTextTable* t = cursor.insertTable(3, 3);
  t->mergeCells(1, 1, 2, 2);
  t->cellAt(0, 0).firstCursorPosition().insertText("cell");
  bool ok = write("empty", empty) && write("table", table) &&
            write("rich", *qp::test::RichSampleDocument()) &&
            write("text", *qp::test::TextDocument(2000));
  return ok ? 0 : 1;
}
