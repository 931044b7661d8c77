// LumoW32: the main program. Starts the application object and runs the
// event loop until the main window closes.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "app/lumo_app.h"
#include "platform/dirs.h"
#include "platform/messages.h"
#include "platform/pending_replace.h"
#include "platform/string_table.h"
#include "platform/widget_platform.h"

namespace {

// The last catch of every event handler: an allocation that fails while a
// window paints or a command runs shows "Not enough memory" and the program
// goes on with its data as it was.
class LumoApplication final : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
      platform::AfxMessageBox(platform::LoadString(platform::IDS_NOT_ENOUGH_MEMORY));
      return false;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Libraries that the installer could not replace while they were in use
  // are swapped in now, before anything of the suite is loaded.
  platform::ApplyPendingReplacements(platform::ProgramDir());
  // A start for automation or embedding opens no window, and the bus may
  // start it where there is no display at all: it then needs none.
  std::vector<std::string> args(argv, argv + argc);
  const app::CommandLine commandLine = app::ParseCommandLine(args);
  if ((commandLine.automation || commandLine.embedding) && !std::getenv("DISPLAY") &&
      !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  LumoApplication application(argc, argv);
  QApplication::setApplicationName("Lumo");
  QApplication::setOrganizationName("Marlow Tessera Works");
  platform::InstallWidgetPlatform();
  try {
    app::CLumoApp lumo;
    int exitCode = 0;
    if (!lumo.InitInstance(args, app::StartOptions{}, exitCode)) return exitCode;
    int status = QApplication::exec();
    lumo.ExitInstance();
    return status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "LumoW32: %s\n", error.what());
    return 1;
  }
}
