// HTML export and import of a 20 KB and a 1 MB document, side by side in one run with Qt's
// own toHtml / setHtml of the same documents and with pandoc doing the same conversion
// (its JSON of the document to HTML, and the HTML to its JSON). pandoc runs as a process per
// conversion, as it would be used; its start-up is part of its time.
#include <benchmark/benchmark.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTextDocument>
#include <map>
#include <memory>

#include "export/html/html_reader.h"
#include "export/html/html_writer.h"
#include "sample_documents.h"

namespace {

// Holds one prepared input per size: the owned document, the HTML our writer makes of it, and
// pandoc's JSON reading of that HTML. The JSON stays empty when pandoc is not found.
struct TSample {
  std::unique_ptr<QTextDocument> Document;
  QByteArray Html;        // our page of it
  QByteArray PandocJson;  // pandoc's reading of that page
};

// Runs pandoc once and feeds the whole input on standard input. Closing the write channel marks
// the end of input so pandoc can finish, and the wait has no timeout. The exit code is not
// checked, so whatever reached standard output is returned.
QByteArray Pandoc(const QStringList& arguments, const QByteArray& input) {
  QProcess process;
  process.start(QStringLiteral("pandoc"), arguments);
  process.waitForStarted();
  process.write(input);
  process.closeWriteChannel();
  process.waitForFinished(-1);
  return process.readAllStandardOutput();
}

bool HavePandoc() { return !QStandardPaths::findExecutable(QStringLiteral("pandoc")).isEmpty(); }

// Builds each size once per process and caches it. Generating the document, our first write and
// pandoc's reading therefore all stay outside the timed loops. References into the std::map stay
// valid when later sizes are added.
const TSample& Sample(int bytes) {
  static std::map<int, TSample> samples;
  auto it = samples.find(bytes);
  if (it != samples.end()) return it->second;
  TSample sample;
  sample.Document = qp::test::TextDocument(bytes);
  sample.Html = qp::THtmlWriter(qp::THtmlWriteOptions{}).Write(*sample.Document);
  // The JSON comes from our own HTML, so pandoc's export starts from the same content our writer
  // produced.
  if (HavePandoc())
    sample.PandocJson = Pandoc({QStringLiteral("-f"), QStringLiteral("html"), QStringLiteral("-t"),
                                QStringLiteral("json")},
                               sample.Html);
  return samples.emplace(bytes, std::move(sample)).first->second;
}

// A fresh writer is constructed in every iteration, so its set-up counts toward the time.
void ExportOurs(benchmark::State& state) {
  const TSample& sample = Sample(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(qp::THtmlWriter(qp::THtmlWriteOptions{}).Write(*sample.Document));
}

void ExportToHtml(benchmark::State& state) {
  const TSample& sample = Sample(static_cast<int>(state.range(0)));
  // Converts to UTF-8 so the timed result is bytes, like our writer's.
  for (auto _ : state) benchmark::DoNotOptimize(sample.Document->toHtml().toUtf8());
}

void ExportPandoc(benchmark::State& state) {
  if (!HavePandoc()) return state.SkipWithError("pandoc is not installed");
  const TSample& sample = Sample(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(Pandoc({QStringLiteral("-f"), QStringLiteral("json"),
                                     QStringLiteral("-t"), QStringLiteral("html")},
                                    sample.PandocJson));
}

void ImportOurs(benchmark::State& state) {
  const TSample& sample = Sample(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qp::THtmlReader().Read(sample.Html));
}

// Decoding the UTF-8 page happens inside the loop. blockCount is read so the parsed document is
// used.
void ImportSetHtml(benchmark::State& state) {
  const TSample& sample = Sample(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    QTextDocument document;
    document.setHtml(QString::fromUtf8(sample.Html));
    benchmark::DoNotOptimize(document.blockCount());
  }
}

void ImportPandoc(benchmark::State& state) {
  if (!HavePandoc()) return state.SkipWithError("pandoc is not installed");
  const TSample& sample = Sample(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(Pandoc({QStringLiteral("-f"), QStringLiteral("html"),
                                     QStringLiteral("-t"), QStringLiteral("json")},
                                    sample.Html));
}

// These sizes are passed as state.range(0) and serve as the size key of Sample: 20480 and 1048576.
constexpr int kSmall = 20 * 1024;
constexpr int kLarge = 1024 * 1024;

}  // namespace

BENCHMARK(ExportOurs)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ExportToHtml)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseRealTime();
// Only three iterations run, since each one starts a pandoc process.
BENCHMARK(ExportPandoc)
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(ImportOurs)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportSetHtml)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportPandoc)
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
