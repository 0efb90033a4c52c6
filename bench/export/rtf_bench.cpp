// RTF export and import of a 20 KB text document and a 1 MB picture document, beside pandoc
// doing the same conversions: its JSON to RTF (export, pictures read from the files the JSON
// names) and RTF to its JSON (import). pandoc runs as a process per conversion, as a user
// would run it; its start-up is part of its time, so compare wall-clock ("Time") columns. The
// "bytes" counter is the size of the RTF written or read.
#include <benchmark/benchmark.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <memory>

#include "bench_documents.h"
#include "export/rtf/rtf_reader.h"
#include "export/rtf/rtf_writer.h"

namespace {

using qp::bench::PictureDocument;
using qp::bench::TextDocument;

using TMaker = std::unique_ptr<QTextDocument> (*)();

QByteArray Pandoc(const QStringList& arguments, const QByteArray& input, bool* ok) {
  QProcess process;
  process.start("pandoc", arguments);
  process.write(input);
  process.closeWriteChannel();
  *ok = process.waitForFinished(600000) && process.exitCode() == 0;
  return process.readAllStandardOutput();
}

void RtfExport(benchmark::State& state, TMaker make) {
  const auto document = make();
  qsizetype size = 0;
  for (auto _ : state) {
    const QByteArray rtf = qp::TRtfWriter().Write(*document);
    size = rtf.size();
    benchmark::DoNotOptimize(rtf.constData());
  }
  state.counters["bytes"] = double(size);
}

void RtfImport(benchmark::State& state, TMaker make) {
  const QByteArray rtf = qp::TRtfWriter().Write(*make());
  for (auto _ : state) {
    const qp::TReadResult result = qp::TRtfReader().Read(rtf);
    if (!result.Ok()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(result.Document.get());
  }
  state.counters["bytes"] = double(rtf.size());
}

void PandocExport(benchmark::State& state, TMaker make) {
  if (QStandardPaths::findExecutable("pandoc").isEmpty()) return state.SkipWithError("no pandoc");
  // The pictures go to files the JSON names, so pandoc's RTF carries them too.
  QTemporaryDir media;
  bool ok = false;
  const QByteArray json = Pandoc({"-f", "rtf", "-t", "json", "--extract-media", media.path()},
                                 qp::TRtfWriter().Write(*make()), &ok);
  qsizetype size = 0;
  for (auto _ : state) {
    const QByteArray rtf = Pandoc({"-f", "json", "-t", "rtf", "-s"}, json, &ok);
    if (!ok) state.SkipWithError("pandoc failed");
    size = rtf.size();
  }
  state.counters["bytes"] = double(size);
}

void PandocImport(benchmark::State& state, TMaker make) {
  if (QStandardPaths::findExecutable("pandoc").isEmpty()) return state.SkipWithError("no pandoc");
  const QByteArray rtf = qp::TRtfWriter().Write(*make());
  for (auto _ : state) {
    bool ok = false;
    const QByteArray json = Pandoc({"-f", "rtf", "-t", "json"}, rtf, &ok);
    if (!ok) state.SkipWithError("pandoc failed");
    benchmark::DoNotOptimize(json.constData());
  }
  state.counters["bytes"] = double(rtf.size());
}

#define QP_RTF_BENCH(name, maker)                                                             \
  BENCHMARK_CAPTURE(RtfExport, name, maker)->Unit(benchmark::kMillisecond);                   \
  BENCHMARK_CAPTURE(PandocExport, name, maker)->Unit(benchmark::kMillisecond)->Iterations(5); \
  BENCHMARK_CAPTURE(RtfImport, name, maker)->Unit(benchmark::kMillisecond);                   \
  BENCHMARK_CAPTURE(PandocImport, name, maker)->Unit(benchmark::kMillisecond)->Iterations(5);

QP_RTF_BENCH(Text20KB, TextDocument)
QP_RTF_BENCH(Pictures1MB, PictureDocument)

}  // namespace
