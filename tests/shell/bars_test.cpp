// The main window's bars and toggles: default content under stable names, shortcuts with the
// menu hidden, Ctrl+M and message 3, "Show all" with the editor hidden, "Lock", hiding floating
// bars while inactive, twins and close buttons keeping the check marks true.
#include "shell/bars.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QWidgetAction>

#include "editing/rich_view_edit.h"
#include "editing/ruler.h"
#include "shell/bar_toggles.h"
#include "shell/commands.h"
#include "shell/info_bar.h"
#include "shell/status_bar.h"
#include "shell/title_bar.h"
#include "shell/toolbar_customizer.h"
#include "window_fixture.h"

namespace qp {
namespace {

using test::WindowFixture;

// Shows the window and waits until it is exposed, since the geometry, visibility and key events
// below need a mapped window. The ASSERT sits in a void helper, so a failure ends only the helper,
// not the calling test.
class BarsTest : public WindowFixture {
 protected:
  void Show(TVeskQuillpad& w) {
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  }
};

TEST_F(BarsTest, DefaultContentUnderStableNames) {
  auto w = NewWindow();
  // Taken once before the checks; the command loop below requires every command to be among these
  // window actions.
  const QList<QAction*> windowActions = w->actions();
  for (const QString& bar : CustomizableBarNames()) {
    SCOPED_TRACE(bar.toStdString());
    ASSERT_NE(w->Bars().Bar(bar), nullptr);
    // Each bar must hold exactly its default items, and each item other than a separator must be a
    // command whose objectName equals the item name.
    EXPECT_EQ(w->Bars().Items(bar), DefaultBarItems(bar));
    for (const QString& item : DefaultBarItems(bar)) {
      if (item == kSeparatorItem) continue;
      QAction* action = w->Commands().Find(item);
      ASSERT_NE(action, nullptr) << item.toStdString();
      EXPECT_EQ(action->objectName(), item);
    }
  }
  // These spot checks fix particular items on particular bars, so reordering the defaults shows up
  // here.
  EXPECT_EQ(w->Bars().Items("Toolbar1").mid(0, 2), QStringList({"Add", "AddChild"}));
  EXPECT_EQ(w->Bars().Items("Toolbar8").mid(0, 2), QStringList({"New", "Open"}));
  EXPECT_TRUE(w->Bars().Items("Toolbar7").contains("InsertTableItem1"));
  // Toolbar10 must hold exactly these five items, in this order.
  EXPECT_EQ(w->Bars().Items("Toolbar10"), QStringList({"Ruler", "Status", "Att", "Cal", "Tree"}));
  // Only in the customizer: on no bar, yet commands of the window.
  for (const char* name : {"InsFile", "Password"}) {
    for (const QString& bar : CustomizableBarNames())
      EXPECT_FALSE(w->Bars().Items(bar).contains(name)) << name;
    ASSERT_NE(w->Commands().Find(name), nullptr);
  }
  // Every command is an action of the window, so its shortcut works without the menu; later
  // features are present and disabled.
  for (QAction* a : w->Commands().All()) {
    if (qobject_cast<QWidgetAction*>(a)) continue;  // the combo boxes of the font bar
    EXPECT_TRUE(windowActions.contains(a)) << a->objectName().toStdString();
  }
  EXPECT_FALSE(w->Commands().Find("Print")->isEnabled());
  EXPECT_FALSE(w->Toggles().Toggle(kCalculatorTag)->isEnabled());
  EXPECT_FALSE(w->Toggles().Toggle(kAttachmentsTag)->isEnabled());
  // The menu toggle itself carries Ctrl+M, which the next test relies on while the menu bar is
  // hidden.
  EXPECT_EQ(w->Toggles().Toggle(kMenuTag)->shortcut(), QKeySequence("Ctrl+M"));
  // The main menu lives on its bar.
  EXPECT_EQ(w->Bars().MainMenu()->parentWidget(), w->Bars().MenuToolbar());
  EXPECT_EQ(w->Bars().MenuToolbar()->objectName(), "MenuToolbar");
}

// Runs twice, with MenuCloseMsg on and then off. Each pass writes the ini before creating a fresh
// window, so that window starts with that value.
TEST_F(BarsTest, CtrlMHidesAndShowsTheMenuWithMessage3WhenAsked) {
  for (bool message : {true, false}) {
    SCOPED_TRACE(message);
    WritePortableIni(message ? "[Main]\nMenuCloseMsg=1\n" : "[Main]\nMenuCloseMsg=0\n");
    auto w = NewWindow();
    Show(*w);
    w->HideInfoMsg(0);
    QToolBar* menu = w->Bars().MenuToolbar();
    QTest::keyClick(w.get(), Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(menu->isHidden());
    EXPECT_FALSE(w->Toggles().Toggle(kMenuTag)->isChecked());
    // The info bar appears only when MenuCloseMsg is on, and then it shows message 3.
    EXPECT_EQ(w->Infobar()->isVisible(), message);
    if (message) {
      EXPECT_EQ(w->Infobar()->CurrentMessage(), 3);
    }
    // Another shortcut works while the menu is hidden.
    w->Toggles().Toggle(kStatusTag)->setShortcut(QKeySequence("Ctrl+Shift+F9"));
    QTest::keyClick(w.get(), Qt::Key_F9, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(w->StatusBar()->isHidden());
    EXPECT_FALSE(w->Settings().ShowStatusBar);
    // A second Ctrl+M brings the menu back and hides the info bar in both passes.
    QTest::keyClick(w.get(), Qt::Key_M, Qt::ControlModifier);
    EXPECT_FALSE(menu->isHidden());
    EXPECT_FALSE(w->Infobar()->isVisible());
    w->close();
  }
}

TEST_F(BarsTest, ShowAllWithTheEditorHiddenChecksTheRulerButLeavesItHidden) {
  auto w = NewWindow();
  Show(*w);
  TBarToggles& t = w->Toggles();
  // Hides bars 1, 4, 6 and 9, the menu, the status bar, the tree panel and the bar tagged 17. The
  // ASSERT then requires the editor to be hidden before Show all runs.
  for (int tag : {1, 4, 6, 9, kMenuTag, kStatusTag, kTreePanelTag, 17}) t.SetShown(tag, false);
  ASSERT_TRUE(w->RichViewEdit1()->isHidden());
  w->Commands().Find("ShowAll")->trigger();
  // Show all shows and checks bars 1 to 9, the menu and the status bar, including those that were
  // never hidden.
  for (int tag : {1, 2, 3, 4, 5, 6, 7, 8, 9, kMenuTag, kStatusTag}) {
    EXPECT_FALSE(t.Target(tag)->isHidden()) << tag;
    EXPECT_TRUE(t.Toggle(tag)->isChecked()) << tag;
  }
  // Panels and the "Tools" bar are not touched.
  EXPECT_TRUE(t.Target(kTreePanelTag)->isHidden());
  EXPECT_TRUE(t.Target(17)->isHidden());
  // The ruler toggle and its twin command end up checked, yet the ruler stays hidden while the
  // editor is. Showing and hiding the editor then shows and hides the ruler with it.
  EXPECT_TRUE(t.Toggle(kRulerTag)->isChecked());
  EXPECT_TRUE(w->Commands().Find("Ruler")->isChecked());
  EXPECT_TRUE(w->RVRuler1()->isHidden());
  w->RichViewEdit1()->show();  // a section is shown: the ruler comes with the editor
  EXPECT_FALSE(w->RVRuler1()->isHidden());
  w->RichViewEdit1()->hide();
  EXPECT_TRUE(w->RVRuler1()->isHidden());
  w->close();
}

TEST_F(BarsTest, LockKeepsBarsInPlaceAndHidesDockedCaptions) {
  WritePortableIni("[Main]\nLockToolbars=1\n");
  auto w = NewWindow();
  Show(*w);
  QAction* lock = w->Commands().Find("LockToolbars");
  EXPECT_TRUE(lock->isChecked());  // applied at start
  // Counts the tool bars that can be moved; with Lock on the count is zero.
  const auto movable = [&] {
    int n = 0;
    for (QToolBar* bar : w->findChildren<QToolBar*>()) n += bar->isMovable();
    return n;
  };
  EXPECT_EQ(movable(), 0);
  // While locked, the docked tree panel has a title bar widget in place of its caption. Unlocking
  // sets it back to nullptr, which in Qt restores the default title bar.
  EXPECT_NE(w->TreeBar()->titleBarWidget(), nullptr);
  lock->trigger();
  EXPECT_FALSE(w->Settings().LockToolbars);
  EXPECT_EQ(movable(), int(w->findChildren<QToolBar*>().size()) - 1);  // all but the info bar
  EXPECT_EQ(w->TreeBar()->titleBarWidget(), nullptr);
  lock->trigger();
  EXPECT_TRUE(w->Settings().LockToolbars);
  EXPECT_EQ(movable(), 0);
  // Lock is back on here, so this shows that floating overrides the lock's hidden caption.
  w->TreeBar()->setFloating(true);  // a floating panel keeps its caption
  EXPECT_EQ(w->TreeBar()->titleBarWidget(), nullptr);
  w->close();
}

// The edit bar is made a frameless tool window so that it floats, and the tree panel is floated
// too. The font bar stays docked and must never hide.
TEST_F(BarsTest, FloatingBarsHideWhileInactiveWithoutTouchingToggles) {
  auto w = NewWindow();
  Show(*w);
  QToolBar* edit = w->Bars().Bar("Toolbar5");
  QToolBar* font = w->Bars().Bar("Toolbar2");  // stays docked
  edit->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  edit->show();
  ASSERT_TRUE(edit->isFloating());
  w->TreeBar()->setFloating(true);
  TBarToggles& t = w->Toggles();
  for (bool hide : {true, false}) {
    SCOPED_TRACE(hide);
    // Each pass sets HideInstruments and applies it with SetHideWhenInactive. Deactivation is then
    // simulated by calling ApplicationStateChanged directly, so no real focus change is needed.
    w->Settings().HideInstruments = hide;
    w->SetHideWhenInactive();
    t.ApplicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(edit->isHidden(), hide);
    EXPECT_EQ(w->TreeBar()->isHidden(), hide);
    EXPECT_FALSE(font->isHidden());
    // Hiding while inactive leaves the toggles checked, and on reactivation the floating bars show
    // again in both passes.
    EXPECT_TRUE(t.Toggle(4)->isChecked());
    EXPECT_TRUE(t.Toggle(kTreePanelTag)->isChecked());
    t.ApplicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(edit->isHidden());
    EXPECT_FALSE(w->TreeBar()->isHidden());
  }
  w->close();
}

// For the status bar, the tree panel and the ruler, the toggle and the command twin of the same
// name must stay in step whichever one is triggered. Each pair is flipped once and flipped back,
// leaving the state as it was found.
TEST_F(BarsTest, TwinsAndCloseButtonsKeepCheckMarksTrue) {
  auto w = NewWindow();
  Show(*w);
  TBarToggles& t = w->Toggles();
  const struct {
    int Tag;
    const char* Twin;
  } kTwins[] = {{kStatusTag, "Status"}, {kTreePanelTag, "Tree"}, {kRulerTag, "Ruler"}};
  for (const auto& c : kTwins) {
    SCOPED_TRACE(c.Twin);
    QAction* twin = w->Commands().Find(c.Twin);
    const bool before = t.Toggle(c.Tag)->isChecked();
    twin->trigger();
    EXPECT_EQ(t.Toggle(c.Tag)->isChecked(), !before);
    EXPECT_EQ(twin->isChecked(), !before);
    EXPECT_EQ(t.IsShown(c.Tag), !before);
    t.Toggle(c.Tag)->trigger();
    EXPECT_EQ(twin->isChecked(), before);
    EXPECT_EQ(t.IsShown(c.Tag), before);
  }
  // The Att command is disabled, matching the disabled attachments toggle.
  EXPECT_FALSE(w->Commands().Find("Att")->isEnabled());
  ASSERT_FALSE(w->TreeBar()->isHidden());
  // Closing the dock directly, not through a toggle, must still clear both check marks.
  w->TreeBar()->close();  // its own close button
  EXPECT_FALSE(t.Toggle(kTreePanelTag)->isChecked());
  EXPECT_FALSE(w->Commands().Find("Tree")->isChecked());
  w->close();
}

// By default the menu bar shares the first row with Toolbar8, so their tops match.
TEST_F(BarsTest, FullSizeMenuBarTakesARowOfItsOwn) {
  auto w = NewWindow();
  Show(*w);
  QToolBar* menu = w->Bars().MenuToolbar();
  QToolBar* system = w->Bars().Bar("Toolbar8");
  EXPECT_EQ(menu->y(), system->y());  // sharing the first row
  w->SetFullSizeMenuBar(true);
  // One event pass lets the main window lay out the bars again before the new positions are read.
  QApplication::processEvents();
  EXPECT_LT(menu->y(), system->y());
  // Once full size, the menu bar sits above Toolbar8 and spans the window width, allowing a margin
  // of up to 20 pixels.
  EXPECT_GE(menu->width(), w->width() - 20);
  w->close();
}

TEST_F(BarsTest, SkinnedHeaderIsReadAtStartAndOffByDefault) {
  {
    // This first window, in its own scope, checks the defaults with no ini. It is destroyed before
    // the ini turns SkinnedHeader on for the second window, since the setting is read at start.
    auto w = NewWindow();
    EXPECT_FALSE(w->Settings().SkinnedHeader);
    EXPECT_EQ(w->TitleBar1(), nullptr);
    EXPECT_FALSE(w->windowFlags() & Qt::FramelessWindowHint);
  }
  WritePortableIni("[Main]\nSkinnedHeader=1\n");
  auto w = NewWindow();
  Show(*w);
  ASSERT_NE(w->TitleBar1(), nullptr);
  EXPECT_EQ(w->TitleBar1()->objectName(), "TitleBar1");
  EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
  // The title bar's caption follows later changes to the window title.
  EXPECT_EQ(w->TitleBar1()->Caption(), w->windowTitle());
  w->setWindowTitle("book.vik - Vesk Quillpad");
  EXPECT_EQ(w->TitleBar1()->Caption(), "book.vik - Vesk Quillpad");
  QTest::mouseDClick(w->TitleBar1(), Qt::LeftButton);
  // A double-click maximizes and a second one restores. qWaitFor polls for up to two seconds,
  // since the window state changes asynchronously.
  EXPECT_TRUE(QTest::qWaitFor([&] { return w->isMaximized(); }, 2000));
  QTest::mouseDClick(w->TitleBar1(), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isMaximized(); }, 2000));
  // The customizer's caption is the program's too.
  TToolbarCustomizer* customizer = w->Customizer();
  EXPECT_TRUE(customizer->windowFlags() & Qt::FramelessWindowHint);
  ASSERT_NE(customizer->findChild<TTitleBar*>("TitleBar1"), nullptr);
  w->Customize();
  // Once Customize opens the customizer, its own frameless TitleBar1 shows the customizer's title.
  EXPECT_EQ(customizer->findChild<TTitleBar*>("TitleBar1")->Caption(), "Toolbar Customization");
  customizer->close();
  w->close();
}

}  // namespace
}  // namespace qp
