#include "shell/startup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>

#include "shell/command_line.h"
#include "shell/file_association.h"
#include "shell/main_window.h"
#include "shell/preferences.h"
#include "shell/single_instance.h"

namespace qp {

namespace {

QStringList RawArguments(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  return args;
}

void SetApplicationNames() {
  QCoreApplication::setOrganizationName("Vesk Software");
  QCoreApplication::setApplicationName("Quillpad");
  QCoreApplication::setApplicationVersion(QUILLPAD_VERSION);
}

// Where a window can be shown: a display server, or a platform chosen explicitly.
bool CanShowWindows() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// The usage text goes to standard output for a terminal and into a message box on a desktop.
int ShowUsage(int argc, char** argv) {
  const QString text = UsageText();
  std::fputs((text + '\n').toLocal8Bit().constData(), stdout);
  std::fflush(stdout);
  if (!CanShowWindows()) return 0;
  QApplication app(argc, argv);
  SetApplicationNames();
  QMessageBox box(QMessageBox::Information, "Vesk Quillpad", text, QMessageBox::Ok);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  box.setFont(mono);  // the columns line up
  box.exec();
  return 0;
}

// Outside a desktop that names its icon theme Qt looks only in "hicolor", which holds no command
// icons; a common theme that is installed serves instead.
void ChooseIconTheme() {
  const QString current = QIcon::themeName();
  if (!current.isEmpty() && current != QLatin1String("hicolor")) return;
  for (const char* theme : {"breeze", "Adwaita", "gnome", "oxygen", "Tango"}) {
    for (const QString& root : QIcon::themeSearchPaths()) {
      if (QFileInfo::exists(root + '/' + theme + "/index.theme")) {
        QIcon::setThemeName(theme);
        return;
      }
    }
  }
}

int ChangeAssociation(TAssociationRequest request) {
  const TFileAssociation association = TFileAssociation::ForCurrentUser();
  QString error;
  bool ok = false;
  if (request == TAssociationRequest::Unregister) {
    ok = association.Unregister(&error);
  } else {
    const QString program = QCoreApplication::applicationFilePath();
    QString icon = QDir(QCoreApplication::applicationDirPath()).filePath("icons/quillpad.svg");
    if (!QFileInfo::exists(icon)) icon.clear();
    ok = association.Register(program, icon, &error);
  }
  if (!ok) {
    const char* sw = request == TAssociationRequest::Unregister ? "/unregistervik" : "/registervik";
    std::fprintf(stderr, "quillpad %s: %s\n", sw, error.toLocal8Bit().constData());
  }
  return ok ? 0 : 1;
}

}  // namespace

int RunQuillpad(int argc, char** argv) {
  // The help request and the association switches are decided before any window exists.
  const TCommandLine early = ParseCommandLine(RawArguments(argc, argv));
  if (early.Help) return ShowUsage(argc, argv);
  if (early.Association != TAssociationRequest::None) {
    QCoreApplication app(argc, argv);
    SetApplicationNames();
    return ChangeAssociation(early.Association);
  }

  QApplication app(argc, argv);
  SetApplicationNames();
  QApplication::setApplicationDisplayName("Vesk Quillpad");
  QGuiApplication::setDesktopFileName("vesk-quillpad");
  ChooseIconTheme();
  // Qt's own options (-platform and the like) are gone from arguments() now.
  const TCommandLine commandLine = ParseCommandLine(QCoreApplication::arguments().mid(1));
  if (commandLine.Startup) QApplication::setQuitOnLastWindowClosed(false);

  const TSettingsLocations locations = TSettingsLocations::FromSystem();
  const bool onlyOne = ReadOnlyOneSetting(locations);
  TSingleInstance instance;
  if (HandOverToFirstCopy(instance, onlyOne, !commandLine.NotebookPath.isEmpty())) return 0;

  TVeskQuillpad window(
      TStartOptions::FromCommandLine(commandLine, locations, TSystemFacts::FromSystem()));
  QObject::connect(&instance, &TSingleInstance::ShowRequested, &window,
                   &TVeskQuillpad::ShowInstance);
  QObject::connect(&app, &QApplication::aboutToQuit, &window, [&window] {
    // A quit that did not come through closing the window still runs the exit sequence.
    if (window.isVisible()) window.close();
  });
  if (!commandLine.Startup) window.show();
  return app.exec();
}

}  // namespace qp
