// The current section without a window, as tools and helper programs use it: a notebook, its
// tree and an editor, no hooks. Selecting loads, the idle save point writes, moved sections keep
// their documents (the shown section is named by its tag) and Back works without a tree view.
#include "editing/current_section.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "editing/rich_view_edit.h"
#include "store/notebook.h"
#include "store/section_document.h"
#include "store/section_tree.h"

namespace qp {
namespace {

class CurrentSectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FNotebook.NewNotebook(FDir.path() + "/notes.vik"));
    FNotebook.Tree().LoadTree();
    ASSERT_TRUE(FNotebook.Tree().AddSection(0, TAddKind::Child).Ok());
    ASSERT_TRUE(FNotebook.Tree().AddSection(1, TAddKind::Sibling).Ok());
    FSection.SetAutoSaveSeconds(0);
  }
  // The stored text of `tag`, decoded.
  QString Stored(int32_t tag) {
    const TDocumentRead read = FNotebook.Documents().ReadDocument(tag);
    TRichViewEdit scratch;
    if (!read.Ok() || read.Data.isEmpty() || !scratch.LoadFromStream(read.Data)) return {};
    return scratch.toPlainText();
  }
  void Type(const QString& text) {
    FEditor.SetCaretPosition(0);
    FEditor.textCursor().insertText(text);
  }

  QTemporaryDir FDir;
  TNotebook FNotebook;
  TRichViewEdit FEditor;
  TCurrentSection FSection{FNotebook, FEditor};
};

TEST_F(CurrentSectionTest, IdleSaveWritesAfterThePauseOnly) {
  FSection.SetAutoSaveSeconds(1);
  FSection.Tree1AfterSelectionChange(1);
  Type("typed");
  EXPECT_EQ(FSection.IdleSave(), TSaveResult::Saved);
  EXPECT_EQ(Stored(1), "typed");
  EXPECT_EQ(FSection.IdleSave(), TSaveResult::Nothing);  // nothing changed since
  Type("more ");
  QTest::qWait(1500);
  EXPECT_FALSE(FEditor.Modified());
  EXPECT_EQ(Stored(1), "more typed");
}

TEST_F(CurrentSectionTest, MovedSectionKeepsItsTextAndBackNeedsNoTree) {
  FSection.Tree1AfterSelectionChange(2);
  Type("second");
  // The section moves to the first place while its text is unsaved.
  ASSERT_TRUE(FNotebook.Tree().MoveSectionUp(2).Ok());
  FSection.Tree1AfterSelectionChange(2);  // now the other section
  EXPECT_EQ(Stored(FNotebook.Tree().Row(1).Tag), "second");
  EXPECT_TRUE(FEditor.toPlainText().isEmpty());
  ASSERT_TRUE(FSection.CanGoBack());
  FSection.Back();
  EXPECT_EQ(FEditor.toPlainText(), "second");
  EXPECT_EQ(FSection.CurrentIdx(), 1);
}

}  // namespace
}  // namespace qp
