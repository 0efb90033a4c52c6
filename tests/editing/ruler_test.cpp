// The ruler: its units change only what it shows (the document is neither converted nor marked
// modified), and dragging an indent handle sets the current paragraph's indent.
#include "editing/ruler.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include "editing/rich_view_edit.h"

namespace qp {
namespace {

class RulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&FHost);
    layout->addWidget(FRuler);
    layout->addWidget(FEditor);
    FRuler->AttachEditor(FEditor);
    FHost.resize(600, 400);
    FHost.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FHost));
    FEditor->setPlainText("first paragraph\nsecond paragraph");
    FEditor->SetModified(false);
  }
  QWidget FHost;
  TRuler* FRuler = new TRuler(&FHost);
  TRichViewEdit* FEditor = new TRichViewEdit(&FHost);
};

TEST_F(RulerTest, UnitsChangeTheScaleOnly) {
  const QString before = FEditor->document()->toHtml();
  for (int units = kInches; units <= kPoints; ++units) {
    FRuler->ChangeUnits(units);
    EXPECT_EQ(FRuler->Units(), units);
    FRuler->grab();  // paints the scale in that unit
  }
  FRuler->ChangeUnits(9);  // not a unit: ignored
  EXPECT_EQ(FRuler->Units(), kPoints);
  EXPECT_FALSE(FEditor->Modified());
  EXPECT_EQ(FEditor->document()->toHtml(), before);
  EXPECT_DOUBLE_EQ(PixelsPerUnit(kInches), 96.0);
  EXPECT_DOUBLE_EQ(PixelsPerUnit(kCentimetres) * 2.54, 96.0);
  EXPECT_DOUBLE_EQ(PixelsPerUnit(kPoints) * 72, 96.0);
  EXPECT_DOUBLE_EQ(PixelsPerUnit(kPicas), 16.0);
}

TEST_F(RulerTest, DraggingHandlesSetsTheCurrentParagraphsIndents) {
  const int left = FRuler->HandleX(TRuler::kLeftIndent);
  const int right = FRuler->HandleX(TRuler::kRightIndent);
  EXPECT_GT(right, left);
  const int bottom = FRuler->height() - 3;
  QTest::mousePress(FRuler, Qt::LeftButton, {}, QPoint(left, bottom));
  QTest::mouseMove(FRuler, QPoint(left + 40, bottom));
  QTest::mouseRelease(FRuler, Qt::LeftButton, {}, QPoint(left + 40, bottom));
  EXPECT_DOUBLE_EQ(FEditor->textCursor().blockFormat().leftMargin(), 40);
  EXPECT_EQ(FRuler->HandleX(TRuler::kLeftIndent), left + 40);
  // The first-line handle hangs from the top and moves with the left indent.
  const int first = FRuler->HandleX(TRuler::kFirstLineIndent);
  EXPECT_EQ(first, left + 40);
  QTest::mousePress(FRuler, Qt::LeftButton, {}, QPoint(first, 2));
  QTest::mouseMove(FRuler, QPoint(first + 20, 2));
  QTest::mouseRelease(FRuler, Qt::LeftButton, {}, QPoint(first + 20, 2));
  EXPECT_DOUBLE_EQ(FEditor->textCursor().blockFormat().textIndent(), 20);
  QTest::mousePress(FRuler, Qt::LeftButton, {}, QPoint(right, bottom));
  QTest::mouseMove(FRuler, QPoint(right - 30, bottom));
  QTest::mouseRelease(FRuler, Qt::LeftButton, {}, QPoint(right - 30, bottom));
  EXPECT_DOUBLE_EQ(FEditor->textCursor().blockFormat().rightMargin(), 30);
  EXPECT_TRUE(FEditor->Modified());
  // Only the current paragraph changed.
  EXPECT_DOUBLE_EQ(FEditor->document()->lastBlock().blockFormat().leftMargin(), 0);
  // A read-only editor's paragraphs stay as they are.
  FEditor->SetReadOnlyMode(true);
  FRuler->SetIndent(TRuler::kLeftIndent, 5);
  EXPECT_DOUBLE_EQ(FEditor->textCursor().blockFormat().leftMargin(), 40);
}

}  // namespace
}  // namespace qp
