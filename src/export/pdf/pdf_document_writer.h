#pragma once
// TPdfDocumentWriter: pages of documents as a PDF file, over QPdfWriter. Begin opens the first
// page; AddDocument lays a document out in the content box and draws it page by page (links
// stay clickable), returning the page its content starts on; NewPage opens an empty page; End
// finishes the file, written through a temporary file and a rename. Every page has the
// layout's paper and orientation. Call from the GUI thread.

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QTextDocument>
#include <memory>

#include "export/pdf/pdf_page_layout.h"

namespace qp {

class TPdfDocumentWriter {
 public:
  explicit TPdfDocumentWriter(TPdfPageLayout layout) : FLayout(layout) {}
  ~TPdfDocumentWriter();

  // False with Error() set when the writer cannot start.
  bool Begin(const QString& path, const QString& title);
  // Draws the document from the current page on; returns the 0-based index of its first page
  // (-1 when the writer was not begun). NewPage and AddDocument do nothing before Begin.
  int AddDocument(const QTextDocument& document);
  void NewPage();
  // Writes the file; false with Error() set on failure.
  bool End();

  int PageCount() const { return FPageCount; }
  const QString& Error() const { return FError; }
  const TPdfPageLayout& Layout() const { return FLayout; }

 private:
  TPdfPageLayout FLayout;
  QString FPath;
  QString FError;
  QByteArray FBytes;
  std::unique_ptr<QBuffer> FBuffer;
  std::unique_ptr<QPdfWriter> FWriter;
  std::unique_ptr<QPainter> FPainter;
  int FPageCount = 0;      // pages opened so far
  bool FPageUsed = false;  // something was drawn on the current page
};

}  // namespace qp
