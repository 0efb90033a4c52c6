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

struct TFixture {
  explicit TFixture(int bytes) {
    editor.resize(800, 600);
    editor.show();
    FillDocument(*editor.document(), bytes);
    bar.AttachEditor(&editor);
    editor.moveCursor(QTextCursor::End);
    bar.UpdatePosition();  // lays the document out once, as the first show would
  }
  qp::TRichViewEdit editor;
  qp::TStatusBar bar{QString()};
};

// Moves the caret between the last two positions so that every iteration is a real move.
void MoveCaret(qp::TRichViewEdit& editor, int iteration) {
  QTextCursor cursor = editor.textCursor();
  cursor.movePosition(QTextCursor::End);
  if (iteration % 2) cursor.movePosition(QTextCursor::Left);
  editor.setTextCursor(cursor);
}

void BM_StatusBarUpdate(benchmark::State& state) {
  TFixture f(int(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    MoveCaret(f.editor, i++);
    f.bar.UpdatePosition();
    benchmark::DoNotOptimize(f.bar.LineNoStatusBarItem()->text());
  }
  state.counters["blocks"] = f.editor.document()->blockCount();
}

void BM_LineForTextPosition(benchmark::State& state) {
  TFixture f(int(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    MoveCaret(f.editor, i++);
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
