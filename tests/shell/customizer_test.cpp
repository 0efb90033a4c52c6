// The toolbar customizer and the stored layout: a round trip through both settings stores (a
// moved bar, a hidden bar, a removed button, an added command, a reassigned shortcut, a text
// option), "Default Options", the texts set on showing, and a hostile stored layout of which the
// readable rest still loads.
#include <gtest/gtest.h>

#include <QAction>
#include <QDockWidget>
#include <QListWidget>
#include <QMimeData>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

#include "shell/bar_toggles.h"
#include "shell/bars.h"
#include "shell/commands.h"
#include "shell/toolbar_customizer.h"
#include "shell/toolbar_layout.h"
#include "window_fixture.h"

namespace qp {
namespace {

using test::WindowFixture;

// Wraps the UTF-8 bytes of `data` under `format`, the way a drag carries them; callers pass
// `.get()` straight into a drop method, so the temporary lives until that call returns.
std::unique_ptr<QMimeData> Mime(const char* format, const QString& data) {
  auto mime = std::make_unique<QMimeData>();
  mime->setData(format, data.toUtf8());
  return mime;
}

// The parameter picks the settings store: true writes a portable INI before the window starts, so
// the layout goes to that file; false leaves the native store in use.
class CustomizerTest : public WindowFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(CustomizerTest, RoundTripThroughTheSettingsStore) {
  const bool ini = GetParam();
  if (ini) WritePortableIni("[Main]\nLanguage=0\n");
  QStringList questions;
  {
    auto w = NewWindow();
    ASSERT_EQ(w->Settings().UseIniFile, ini);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    TToolbarCustomizer* c = w->Customizer();
    // Every question is recorded as a title and a text and answered yes, so the shortcut
    // reassignment below goes through without a dialog.
    c->SetAsker([&](const QString& title, const QString& text) {
      questions << title << text;
      return true;
    });
    w->Customize();
    ASSERT_TRUE(c->isVisible());
    w->addToolBar(Qt::LeftToolBarArea, w->Bars().Bar("Toolbar5"));  // move a bar
    w->Toggles().SetShown(2, false);                                // hide "Paragraph"
    // Drag "Add" off the tree bar, drop "Password" onto the start of the system bar.
    EXPECT_TRUE(c->DropOffBar(Mime(kBarItemMime, "Toolbar1\n0").get()));
    EXPECT_TRUE(c->DropOnBar(w->Bars().Bar("Toolbar8"), Mime(kCommandMime, "Password").get(),
                             QPoint(0, 0)));
    // Move the separator after "Open" to the end of the same bar.
    EXPECT_TRUE(c->DropOnBar(w->Bars().Bar("Toolbar8"), Mime(kBarItemMime, "Toolbar8\n3").get(),
                             QPoint(10000, 5)));
    // Ctrl+B belongs to "Bold", so the customizer asks first; the yes answer moves the key and
    // leaves "Bold" with no shortcut.
    EXPECT_TRUE(c->ChangeShortcut("Find", QKeySequence("Ctrl+B")));  // taken from "Bold"
    w->Bars().SetTextOption("Toolbar8", kIconsAndText);
    c->close();  // saves
  }
  // Two entries mean exactly one question was asked (its title and text), and it was asked only
  // for the shortcut change.
  ASSERT_EQ(questions.size(), 2);
  EXPECT_EQ(questions[0], "Change Shortcut");
  EXPECT_EQ(questions[1],
            "The shortcut is already being used by the \"Bold\" command. Do you "
            "want to reassign it to the \"Find...\" command?");
  // The expected system bar is derived from the defaults: drop the separator at index 2, put
  // "Password" first, and add a separator at the end.
  QStringList system = DefaultBarItems("Toolbar8");
  system.removeAt(2);  // the separator after "Open"
  system.prepend("Password");
  system.append("-");
  QStringList tree = DefaultBarItems("Toolbar1");
  tree.removeFirst();

  // A fresh window reads back what the closed customizer stored, from whichever store this
  // instance uses.
  auto w = NewWindow();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  EXPECT_EQ(w->toolBarArea(w->Bars().Bar("Toolbar5")), Qt::LeftToolBarArea);
  EXPECT_TRUE(w->Bars().Bar("Toolbar3")->isHidden());
  EXPECT_FALSE(w->Toggles().Toggle(2)->isChecked());
  EXPECT_EQ(w->Bars().Items("Toolbar1"), tree);
  EXPECT_EQ(w->Bars().Items("Toolbar8"), system);
  EXPECT_EQ(w->Commands().Find("Find")->shortcut(), QKeySequence("Ctrl+B"));
  EXPECT_TRUE(w->Commands().Find("Bold")->shortcut().isEmpty());
  EXPECT_EQ(w->Bars().TextOption("Toolbar8"), kIconsAndText);
  // The stored text option also shows on the bar: kIconsAndText gives text under the icon.
  EXPECT_EQ(w->Bars().Bar("Toolbar8")->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);

  // "Default Options" restores every customizable bar's items, both shortcuts and the text option,
  // whatever the loaded layout held.
  w->Customizer()->DefaultOptions();
  for (const QString& bar : CustomizableBarNames())
    EXPECT_EQ(w->Bars().Items(bar), DefaultBarItems(bar));
  EXPECT_EQ(w->Commands().Find("Find")->shortcut(), QKeySequence("Ctrl+F"));
  EXPECT_EQ(w->Commands().Find("Bold")->shortcut(), QKeySequence("Ctrl+B"));
  EXPECT_EQ(w->Bars().TextOption("Toolbar8"), kDefaultTextOption);
  w->close();
}

// Runs the round trip once for each store and names the instances "Ini" and "Native".
INSTANTIATE_TEST_SUITE_P(BothStores, CustomizerTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Ini" : "Native"; });

class CustomizerDialogTest : public WindowFixture {};

TEST_F(CustomizerDialogTest, ShowsItsTextsInTheCurrentLanguageAndRefusesARefusedReassignment) {
  WritePortableIni("[Main]\nLanguage=1\n");
  auto w = NewWindow();
  TToolbarCustomizer* c = w->Customizer();
  int asked = 0;
  // Counts each question and refuses it, so the reassignment must fail and leave both shortcuts as
  // they were.
  c->SetAsker([&](const QString&, const QString&) { return ++asked, false; });
  // Taken before the dialog is first shown; showing it makes it 25 pixels wider and 30 taller than
  // this size.
  const QSize designed = c->sizeHint();
  w->Customize();
  EXPECT_EQ(c->windowTitle(), QString::fromUtf8("Настройка панелей инструментов"));
  EXPECT_EQ(c->Tabs()->tabText(2), QString::fromUtf8("Сочетания клавиш"));
  EXPECT_EQ(c->CommandList()->item(0)->text(), QString::fromUtf8("[ Разделитель ]"));
  EXPECT_EQ(c->size(), designed + QSize(25, 30));
  // The table grid and the paragraph background take no shortcut.
  EXPECT_FALSE(c->ShortcutCommands().contains("InsertTableItem1"));
  EXPECT_FALSE(c->ShortcutCommands().contains("Background"));
  EXPECT_TRUE(c->ShortcutCommands().contains("Password"));
  EXPECT_FALSE(c->ChangeShortcut("Find", QKeySequence("Ctrl+B")));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(w->Commands().Find("Bold")->shortcut(), QKeySequence("Ctrl+B"));
  EXPECT_EQ(w->Commands().Find("Find")->shortcut(), QKeySequence("Ctrl+F"));
  // Closing resynchronises the check marks with what the customizer changed.
  w->Bars().Bar("Toolbar7")->hide();
  c->close();
  EXPECT_FALSE(w->Toggles().Toggle(5)->isChecked());
  w->close();
}

TEST_F(CustomizerDialogTest, HostileStoredLayoutLoadsTheRest) {
  WritePortableIni(
      "[Toolbars]\n"
      "Layout=%%%not base64%%%\n"
      "Items.Toolbar1=Add,NoSuchCommand,-,ShowAll,Delete,../../etc/passwd\n"
      "Items.NoSuchBar=Add,Delete\n"
      "TextOption.Toolbar1=3\n"
      "TextOption.Toolbar2=77\n"
      "IconOption=0\n"
      "[Shortcuts]\n"
      "Find=Ctrl+Alt+Banana\n"
      "Bold=" +
      QByteArray(5000, 'K') +
      "\n"
      "Replace=Ctrl+Shift+Alt+Meta+F35,Ctrl+1,Ctrl+2,Ctrl+3,Ctrl+4\n"
      "NoSuchCommand=Ctrl+J\n"
      "Cut=Ctrl+Shift+X\n"
      "Copy=\n");
  auto w = NewWindow();
  // Of the six stored names, only "Add", the separator and "Delete" survive; the unknown command,
  // "ShowAll" and the path are dropped without failing the load.
  EXPECT_EQ(w->Bars().Items("Toolbar1"), QStringList({"Add", "-", "Delete"}));
  // A known number (3) applies; an unknown one (77) falls back to the default instead of being
  // kept.
  EXPECT_EQ(w->Bars().TextOption("Toolbar1"), kTextOnly);
  EXPECT_EQ(w->Bars().TextOption("Toolbar2"), kDefaultTextOption);
  EXPECT_EQ(w->Bars().IconOption(), kLargeImages);
  // Unparsable, oversized and multi-key shortcuts leave the defaults in place, while the valid one
  // for "Cut" applies and the empty one for "Copy" clears it.
  EXPECT_EQ(w->Commands().Find("Find")->shortcut(), QKeySequence("Ctrl+F"));
  EXPECT_EQ(w->Commands().Find("Bold")->shortcut(), QKeySequence("Ctrl+B"));
  EXPECT_EQ(w->Commands().Find("Replace")->shortcut(), QKeySequence("Ctrl+H"));
  EXPECT_EQ(w->Commands().Find("Cut")->shortcut(), QKeySequence("Ctrl+Shift+X"));
  EXPECT_TRUE(w->Commands().Find("Copy")->shortcut().isEmpty());
  // A layout that is not base64 is discarded rather than kept for the next save.
  EXPECT_TRUE(w->Settings().ToolbarLayout.isEmpty());
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  EXPECT_FALSE(w->Bars().Bar("Toolbar1")->isHidden());

  // A state that decodes but is not one the window can restore is skipped on its own.
  TProgramSettings s = w->Settings();
  // The explicit length keeps all 18 bytes, including the three leading NUL bytes that would
  // otherwise end the string.
  s.ToolbarLayout = QByteArray("\x00\x00\x00\xff garbage state", 18);
  s.ToolbarItems = {{"Toolbar5", {"Cut", "Bogus"}}};
  s.Shortcuts = {{"Paste", "Ctrl+Shift+V"}, {"Undo", "not a key at all"}};
  // Applied directly so that the report can be checked: a state that does not restore, one unknown
  // item ("Bogus") and one unparsable key each count as skipped, while the valid parts still
  // apply.
  const TLayoutApplyReport report = ApplyToolbarLayout(s, *w, w->Bars(), w->Commands());
  EXPECT_FALSE(report.StateRestored);
  EXPECT_EQ(report.SkippedItems, 1);
  EXPECT_EQ(report.SkippedShortcuts, 1);
  EXPECT_EQ(w->Bars().Items("Toolbar5"), QStringList({"Cut"}));
  EXPECT_EQ(w->Commands().Find("Paste")->shortcut(), QKeySequence("Ctrl+Shift+V"));
  EXPECT_EQ(w->Commands().Find("Undo")->shortcut(), QKeySequence("Ctrl+Z"));
  w->close();
}

}  // namespace
}  // namespace qp
