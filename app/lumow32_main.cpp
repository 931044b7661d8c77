// LumoW32: the main program. Starts the application object and runs the
// event loop until the main window closes.
#include <QApplication>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "app/lumo_app.h"
#include "platform/messages.h"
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
  LumoApplication application(argc, argv);
  QApplication::setApplicationName("Lumo");
  QApplication::setOrganizationName("Marlow Tessera Works");
  platform::InstallWidgetPlatform();
  std::vector<std::string> args(argv, argv + argc);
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
