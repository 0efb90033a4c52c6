// Saving and loading documents through the native stream, side by side with
// QTextDocument::toHtml / setHtml of the same documents. The "bytes" counter is the size of
// what was written. HTML does not carry picture bytes (it names them), so its size for the
// picture document leaves out the 1 MB of pictures the stream holds.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QUrl>
#include <memory>

#include "bench_documents.h"
#include "document/document_stream.h"

namespace {

using qp::bench::PictureDocument;
using qp::bench::TextDocument;

// A 50 × 20 table with a border of 1 and a cell padding of 2; each cell holds its own coordinates
// as text, for example "r3 c7".
std::unique_ptr<QTextDocument> TableDocument() {
  auto document = std::make_unique<QTextDocument>();
  QTextCursor cursor(document.get());
  QTextTableFormat format;
  format.setBorder(1);
  format.setCellPadding(2);
  QTextTable* table = cursor.insertTable(50, 20, format);
  for (int r = 0; r < 50; ++r)
    for (int c = 0; c < 20; ++c)
      table->cellAt(r, c).firstCursorPosition().insertText(QString("r%1 c%2").arg(r).arg(c));
  return document;
}

using TMaker = std::unique_ptr<QTextDocument> (*)();

// Saves the same document in every iteration, and the counter reports the size of the last save.
void SaveStream(benchmark::State& state, TMaker make) {
  const auto document = make();
  qsizetype size = 0;
  for (auto _ : state) {
    const QByteArray bytes = qp::TDocumentStream::Save(*document);
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.constData());
  }
  state.counters["bytes"] = static_cast<double>(size);
}

void LoadStream(benchmark::State& state, TMaker make) {
  // The document from make() is a temporary that is destroyed after Save returns, so only the
  // bytes are kept for the timed loads.
  const QByteArray bytes = qp::TDocumentStream::Save(*make());
  for (auto _ : state) {
    QTextDocument document;
    // Each iteration loads into a new document, and a failed load marks the run with an error.
    if (!qp::TDocumentStream::Load(bytes, document).Ok) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(document.characterCount());
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

void SaveHtml(benchmark::State& state, TMaker make) {
  const auto document = make();
  qsizetype size = 0;
  for (auto _ : state) {
    const QByteArray html = document->toHtml().toUtf8();
    size = html.size();
    benchmark::DoNotOptimize(html.constData());
  }
  state.counters["bytes"] = static_cast<double>(size);
}

void LoadHtml(benchmark::State& state, TMaker make) {
  // Only the HTML string is kept; its counter uses the UTF-8 size so that it matches what SaveHtml
  // reports.
  const QString html = make()->toHtml();
  for (auto _ : state) {
    QTextDocument document;
    document.setHtml(html);
    benchmark::DoNotOptimize(document.characterCount());
  }
  state.counters["bytes"] = static_cast<double>(html.toUtf8().size());
}

// Registers four benchmarks for each document maker, a save and a load for each format, all
// reported in microseconds; the name becomes the capture suffix.
#define QP_DOCUMENT_BENCH(name, maker)                                       \
  BENCHMARK_CAPTURE(SaveStream, name, maker)->Unit(benchmark::kMicrosecond); \
  BENCHMARK_CAPTURE(SaveHtml, name, maker)->Unit(benchmark::kMicrosecond);   \
  BENCHMARK_CAPTURE(LoadStream, name, maker)->Unit(benchmark::kMicrosecond); \
  BENCHMARK_CAPTURE(LoadHtml, name, maker)->Unit(benchmark::kMicrosecond);

QP_DOCUMENT_BENCH(Text20KB, TextDocument)
QP_DOCUMENT_BENCH(Pictures1MB, PictureDocument)
QP_DOCUMENT_BENCH(Table50x20, TableDocument)

}  // namespace

int main(int argc, char** argv) {
  // Set before QGuiApplication is built, so the documents and images work without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
