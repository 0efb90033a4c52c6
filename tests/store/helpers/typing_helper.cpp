// typing_helper NOTEBOOK TAG SEED: a program the SIGKILL test starts and kills. It opens the
// notebook as the window does, selects the section through TCurrentSection (which loads its
// document into a TRichViewEdit), checks the text is a prefix of the typed text (typed_text.h),
// puts the caret at its end and types the rest key by key. After each burst of keys it passes
// a save point: mostly at once, as Ctrl+S does (SaveNow), and now and then by stopping so that
// TCurrentSection's idle save point (AutoSaveSeconds 1) writes the document. Lines on standard
// output, each written before the next step:
//   start N         the loaded document holds N characters
//   save N [idle]   a save point with N characters begins (idle: the pause began)
//   ack N           its commit returned
// Exit codes: 3 the notebook did not open, 4 the loaded text is not a prefix, 5 a save failed.
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <string>

#include "document/document_facts.h"
#include "editing/current_section.h"
#include "editing/rich_view_edit.h"
#include "store/notebook.h"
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
  TTypist(qp::TNotebook& notebook, int32_t tag, uint32_t seed)
      : FNotebook(notebook),
        FTag(tag),
        FRandom(seed),
        FText(qp::test::TypedText(kTextLength)),
        FSection(notebook, FEdit) {
    FEdit.resize(600, 400);
    FEdit.show();
    FSection.SetAutoSaveSeconds(1);
    FKeys.setInterval(0);
    QObject::connect(&FKeys, &QTimer::timeout, [this] { TypeKey(); });
    // The modified flag is cleared once a save point's commit returned: the idle one's ack.
    QObject::connect(FEdit.document(), &QTextDocument::modificationChanged, [this](bool on) {
      if (on || !FPaused) return;
      FPaused = false;
      Say("ack " + std::to_string(FTyped));
      NextBurst();
    });
  }

  void Start() {
    FSection.Tree1AfterSelectionChange(FNotebook.Tree().IdxOfTag(FTag));
    if (FSection.FocusedTag() != FTag || FSection.Damaged()) _exit(4);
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
    QTest::keyClick(&FEdit, FText[FTyped].toLatin1());
    ++FTyped;
    if (--FBurst > 0) return;
    FKeys.stop();
    // One burst in four ends in a pause: the idle save point writes it.
    if (Next() % 4 == 0) {
      FPaused = true;
      Say("save " + std::to_string(FTyped) + " idle");
      return;
    }
    Say("save " + std::to_string(FTyped));
    if (FSection.SaveNow() != qp::TSaveResult::Saved) _exit(5);
    Say("ack " + std::to_string(FTyped));
    NextBurst();
  }

  qp::TNotebook& FNotebook;
  const int32_t FTag;
  uint32_t FRandom;
  const QString FText;
  qp::TRichViewEdit FEdit;
  qp::TCurrentSection FSection;
  QTimer FKeys;
  int FTyped = 0;
  int FBurst = 0;
  bool FPaused = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  qp::TNotebook notebook;
  notebook.Database1().SetDatabaseFileName(argv[1]);
  if (!notebook.OpenBase()) return 3;
  TTypist typist(notebook, std::stoi(argv[2]), static_cast<uint32_t>(std::stoul(argv[3])));
  typist.Start();
  return application.exec();
}
