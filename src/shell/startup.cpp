#include "shell/startup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>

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

int ShowUsage() {
  QString text = UsageText();
  text.replace("\r\n", "\n");  // this system's line break
  QMessageBox box(QMessageBox::Information, "Vesk Quillpad", text, QMessageBox::Ok);
  box.exec();
  return 0;
}

int ChangeAssociation(TAssociationRequest request) {
  const TFileAssociation association = TFileAssociation::ForCurrentUser();
  if (request == TAssociationRequest::Unregister) return association.Unregister() ? 0 : 1;
  const QString program = QCoreApplication::applicationFilePath();
  QString icon = QDir(QCoreApplication::applicationDirPath()).filePath("icons/quillpad.svg");
  if (!QFileInfo::exists(icon)) icon.clear();
  return association.Register(program, icon) ? 0 : 1;
}

}  // namespace

int RunQuillpad(int argc, char** argv) {
  // The help request and the association switches are decided before any window exists.
  const TCommandLine early = ParseCommandLine(RawArguments(argc, argv));
  if (early.Help) {
    QApplication app(argc, argv);
    SetApplicationNames();
    return ShowUsage();
  }
  if (early.Association != TAssociationRequest::None) {
    QCoreApplication app(argc, argv);
    SetApplicationNames();
    return ChangeAssociation(early.Association);
  }

  QApplication app(argc, argv);
  SetApplicationNames();
  QApplication::setApplicationDisplayName("Vesk Quillpad");
  QGuiApplication::setDesktopFileName("vesk-quillpad");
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
