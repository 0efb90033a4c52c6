// typing_helper NOTEBOOK TAG SEED IDLE_MS: a program the SIGKILL test starts and kills. It opens
// the notebook as the window does, loads the section's document into a TRichViewEdit, checks it
// is a prefix of the typed text (typed_text.h), puts the caret at its end and types the rest
// key by key. After each burst of keys it passes a save point: now and then at once (as Ctrl+S
// does), otherwise by stopping and letting the idle time pass (the idle save point). Each save
// point writes the document, caret and scroll and the notebook state in one store save point.
// Lines on standard output, each written before the next step:
//   start N         the loaded document holds N characters
//   save N [idle]   a save point with N characters begins
//   ack N           its commit returned
// Exit codes: 3 the notebook did not open, 4 the loaded text is not a prefix, 5 a save failed.
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <string>

#include "document/document_facts.h"
#include "editing/rich_view_edit.h"
#include "store/notebook.h"
#include "store/section_document.h"
#include "store/section_tree.h"
#include "typed_text.h"

namespace {

void Say(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(1, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(6);
}

constexpr int kTextLength = 200000;

class TTypist {
 public:
  TTypist(qp::TNotebook& notebook, int32_t tag, uint32_t seed, int idleMs)
      : FNotebook(notebook), FTag(tag), FRandom(seed), FText(qp::test::TypedText(kTextLength)) {
    FEdit.resize(600, 400);
    FEdit.show();
    FIdle.setSingleShot(true);
    FIdle.setInterval(idleMs);
    QObject::connect(&FIdle, &QTimer::timeout, [this] { IdleSave(); });
    FKeys.setInterval(0);
    QObject::connect(&FKeys, &QTimer::timeout, [this] { TypeKey(); });
  }

  void Start() {
    const qp::TDocumentRead read = FNotebook.Documents().ReadDocument(FTag);
    if (!read.Ok() || !FEdit.LoadFromStream(read.Data)) _exit(4);
    QString text = qp::PlainText(*FEdit.document());
    if (text.endsWith(u'\n')) text.chop(1);
    if (FText.left(text.size()) != text) _exit(4);
    FTyped = static_cast<int>(text.size());
    FEdit.setFocus();
    FEdit.SetCaretPosition(FTyped);
    Say("start " + std::to_string(FTyped));
    NextBurst();
  }

 private:
  uint32_t Next() {
    FRandom = FRandom * 1103515245u + 12345u;
    return FRandom >> 8;
  }

  void NextBurst() {
    FBurst = 1 + static_cast<int>(Next() % 40);
    FKeys.start();
  }

  void TypeKey() {
    const QChar c = FText[FTyped];
    QTest::keyClick(&FEdit, c.toLatin1());
    ++FTyped;
    FIdle.start();  // every key restarts the idle time
    if (--FBurst > 0) return;
    FKeys.stop();
    // One burst in three ends in a pause long enough for the idle save point.
    if (Next() % 3 == 0) return;
    FIdle.stop();
    SavePoint(false);
    NextBurst();
  }

  void IdleSave() {
    if (FEdit.Modified()) SavePoint(true);
    NextBurst();
  }

  void SavePoint(bool idle) {
    Say("save " + std::to_string(FTyped) + (idle ? " idle" : ""));
    qp::TSavePoint point;
    point.Tag = FTag;
    point.Data = FEdit.SaveToStream();
    point.Position = qp::TCaretScroll{FEdit.CaretPosition(), FEdit.VerticalScroll()};
    point.State = qp::TNotebookState{FNotebook.Tree().IdxOfTag(FTag), 200};
    if (!FNotebook.Documents().Save(point).Ok()) _exit(5);
    FEdit.SetModified(false);
    Say("ack " + std::to_string(FTyped));
  }

  qp::TNotebook& FNotebook;
  const int32_t FTag;
  uint32_t FRandom;
  const QString FText;
  qp::TRichViewEdit FEdit;
  QTimer FKeys, FIdle;
  int FTyped = 0;
  int FBurst = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  qp::TNotebook notebook;
  notebook.Database1().SetDatabaseFileName(argv[1]);
  if (!notebook.OpenBase()) return 3;
  TTypist typist(notebook, std::stoi(argv[2]), static_cast<uint32_t>(std::stoul(argv[3])),
                 std::stoi(argv[4]));
  typist.Start();
  return application.exec();
}
