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

#include "document/document_stream.h"

namespace {

std::unique_ptr<QTextDocument> TextDocument() {
  auto document = std::make_unique<QTextDocument>();
  QTextCursor cursor(document.get());
  QTextCharFormat bold, plain;
  bold.setFontWeight(QFont::Bold);
  int written = 0, sentence = 0;
  while (written < 20 * 1024) {
    cursor.insertText("Notes on the quarterly figures and what they mean for the plan, ", plain);
    cursor.insertText("important", bold);
    cursor.insertText(" points follow. ", plain);
    written += 90;
    if (++sentence % 5 == 0) cursor.insertBlock();
  }
  return document;
}

QByteArray NoisyPng(int seed) {
  QImage image(48, 36, QImage::Format_RGB32);
  QRandomGenerator random(seed);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, random.generate() | 0xFF000000u);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

std::unique_ptr<QTextDocument> PictureDocument() {
  auto document = std::make_unique<QTextDocument>();
  QTextCursor cursor(document.get());
  for (int i = 0; i < 200; ++i) {
    const QString name = QString("picture-%1.png").arg(i);
    document->addResource(QTextDocument::ImageResource, QUrl(name), NoisyPng(i));
    cursor.insertText(QString("Picture %1: ").arg(i));
    QTextImageFormat image;
    image.setName(name);
    image.setWidth(48);
    image.setHeight(36);
    cursor.insertImage(image);
    cursor.insertBlock();
  }
  return document;
}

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
  const QByteArray bytes = qp::TDocumentStream::Save(*make());
  for (auto _ : state) {
    QTextDocument document;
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
  const QString html = make()->toHtml();
  for (auto _ : state) {
    QTextDocument document;
    document.setHtml(html);
    benchmark::DoNotOptimize(document.characterCount());
  }
  state.counters["bytes"] = static_cast<double>(html.toUtf8().size());
}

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
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
