// The status bar's update after a caret move at the end of a document with tables (20 KB and
// 1 MB of text), beside QTextLayout::lineForTextPosition on the caret's block, which is the least
// any line display has to do. The update runs once per keystroke, so it has to stay well under
// one frame (16 ms) for the large document.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextTable>
#include <QToolButton>
#include <memory>

#include "editing/rich_view_edit.h"
#include "shell/status_bar.h"

namespace {

// Paragraphs of prose with a 3x3 table after every 40th paragraph, about `bytes` of text.
void FillDocument(QTextDocument& document, int bytes) {
  QTextCursor cursor(&document);
  const QString sentence =
      "Notes on the quarterly figures and what they mean for the plan; the points that follow "
      "are the ones to keep in mind when the next review comes round. ";
  int written = 0, paragraph = 0;
  while (written < bytes) {
    cursor.insertText(sentence + sentence);
    written += int(sentence.size()) * 2;
    if (++paragraph % 40 == 0) {
      QTextTable* table = cursor.insertTable(3, 3);
      for (int cell = 0; cell < 9; ++cell)
        table->cellAt(cell / 3, cell % 3).firstCursorPosition().insertText("cell text");
      written += 9 * 9;
      cursor.setPosition(table->lastPosition() + 1);
    }
    cursor.insertBlock();
  }
  cursor.insertText("The end.");
}

// The editor shown with the document laid out; the status bar follows its caret only when
// `attached`.
struct TFixture {
  TFixture(int bytes, bool attached) {
    editor.resize(800, 600);
    editor.show();
    FillDocument(*editor.document(), bytes);
    editor.moveCursor(QTextCursor::End);
    bar.AttachEditor(&editor);
    bar.UpdatePosition();  // lays the document out once, as the first show would
    if (!attached) bar.AttachEditor(nullptr);
    QApplication::processEvents();
  }
  qp::TRichViewEdit editor;
  qp::TStatusBar bar{QString()};
};

// Moves the caret between the last two positions so that every iteration is a real move.
void MoveCaret(qp::TRichViewEdit& editor, int iteration) {
  QTextCursor cursor = editor.textCursor();
  cursor.movePosition(QTextCursor::End);
  if (iteration % 2 == 0) cursor.movePosition(QTextCursor::Left);  // the fixture starts at the end
  editor.setTextCursor(cursor);
}

// A caret move, then the status bar's queued update (the part of the next event-loop pass that
// is the status bar's; painting is left out of both measurements).
void BM_StatusBarUpdate(benchmark::State& state) {
  TFixture f(int(state.range(0)), true);
  int i = 0;
  const int before = f.bar.UpdateCount();
  for (auto _ : state) {
    MoveCaret(f.editor, i++);
    QCoreApplication::sendPostedEvents(&f.bar, QEvent::MetaCall);
    benchmark::DoNotOptimize(f.bar.LineNoStatusBarItem()->text());
  }
  if (f.bar.UpdateCount() - before != i) state.SkipWithError("not one update per caret move");
  state.counters["updates"] = f.bar.UpdateCount() - before;
  state.counters["blocks"] = f.editor.document()->blockCount();
}

// The same caret move, then only the line of the caret's block.
void BM_LineForTextPosition(benchmark::State& state) {
  TFixture f(int(state.range(0)), false);
  int i = 0;
  for (auto _ : state) {
    MoveCaret(f.editor, i++);
    QCoreApplication::sendPostedEvents(&f.bar, QEvent::MetaCall);  // nothing: not attached
    const QTextCursor cursor = f.editor.textCursor();
    const QTextBlock block = cursor.block();
    const QTextLine line =
        block.layout()->lineForTextPosition(cursor.position() - block.position());
    benchmark::DoNotOptimize(line.lineNumber());
  }
  state.counters["blocks"] = f.editor.document()->blockCount();
}

BENCHMARK(BM_StatusBarUpdate)->Arg(20 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LineForTextPosition)->Arg(20 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
