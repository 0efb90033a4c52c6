// Speed and peak memory of the compiled help writer: 10,000 generated HTML pages of 20 KB
// packed through TChmDocument, beside 7-Zip packing the same files as zip (default level and
// -mx0) and beside copying them into a folder. Set CHM_BENCH_PAGES to change the page count.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "export/TChmDocument/chm_document.h"

namespace {

int PageCount() {
  const QByteArray env = qgetenv("CHM_BENCH_PAGES");
  return env.isEmpty() ? 10000 : env.toInt();
}

// The pages, written once per process.
struct TPages {
  QTemporaryDir Dir;
  QString Folder;
  QStringList Names;
  TPages() {
    Folder = Dir.path() + "/pages";
    QDir().mkpath(Folder);
    uint32_t x = 12345;
    for (int i = 0; i < PageCount(); ++i) {
      QByteArray page =
          "<html><head><title>Page " + QByteArray::number(i) + "</title></head><body>";
      while (page.size() < 20 * 1024 - 20) {
        x = x * 1103515245u + 12345u;
        page += "<p>Word" + QByteArray::number(x % 5000) + " text of the notebook section " +
                QByteArray::number((x >> 8) % 977) + ".</p>\n";
      }
      page.resize(20 * 1024 - 15);
      page += "</body></html>";
      const QString name = QString("%1.htm").arg(i, 5, 10, QChar('0'));
      QFile f(Folder + "/" + name);
      f.open(QIODevice::WriteOnly);
      f.write(page);
      Names.append(name);
    }
  }
};

TPages& Pages() {
  static TPages pages;
  return pages;
}

// Resets and reads the peak resident size of this process (Linux: clear_refs 5, VmHWM).
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double PeakMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

void Report(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * Pages().Names.size() * 20 * 1024);
  state.counters["files"] = Pages().Names.size();
}

void BM_ChmDocument(benchmark::State& state) {
  TPages& pages = Pages();
  QTemporaryDir out;
  double peak = 0;
  for (auto _ : state) {
    ResetPeak();
    qp::TChmDocument doc(out.path() + "/pages.chm", qp::omCreateReadWrite);
    for (const QString& name : pages.Names) doc.AddFile(name, pages.Folder + "/" + name);
    doc.SetTitle("Bench");
    doc.SetDefaultFile(pages.Names.first());
    doc.Write();
    doc.Close();
    peak = PeakMiB();
  }
  state.counters["peak_MiB"] = peak;
  Report(state);
}

void Run7zip(benchmark::State& state, const QStringList& level) {
  TPages& pages = Pages();
  QTemporaryDir out;
  for (auto _ : state) {
    QFile::remove(out.path() + "/pages.zip");
    QProcess zip;
    zip.setWorkingDirectory(pages.Folder);
    zip.start("7zz", QStringList{"a", "-tzip", "-bd", "-bso0", out.path() + "/pages.zip"} + level +
                         QStringList{"."});
    if (!zip.waitForFinished(-1) || zip.exitCode() != 0) {
      state.SkipWithError("7zz failed");
      return;
    }
  }
  Report(state);
}

void BM_7zipZipDefault(benchmark::State& state) { Run7zip(state, {}); }
void BM_7zipZipStore(benchmark::State& state) { Run7zip(state, {"-mx0"}); }

// Plain read and write of each file, no sync: QFile::copy syncs every file, which would make
// the peer slower than the writer (which syncs its one file once).
void BM_FolderCopy(benchmark::State& state) {
  TPages& pages = Pages();
  QTemporaryDir out;
  QByteArray buffer(256 * 1024, Qt::Uninitialized);
  for (auto _ : state) {
    const QString target = out.path() + "/copy";
    state.PauseTiming();
    QDir(target).removeRecursively();
    state.ResumeTiming();
    QDir().mkpath(target);
    for (const QString& name : pages.Names) {
      QFile in(pages.Folder + "/" + name);
      QFile copy(target + "/" + name);
      if (!in.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly)) {
        state.SkipWithError("copy failed");
        return;
      }
      for (qint64 n; (n = in.read(buffer.data(), buffer.size())) > 0;)
        copy.write(buffer.constData(), n);
    }
  }
  Report(state);
}

BENCHMARK(BM_ChmDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_7zipZipDefault)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_7zipZipStore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FolderCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

