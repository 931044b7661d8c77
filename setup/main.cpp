// setup: installs the suite from the folder that holds this program.
// "setup --uninstall LOG" undoes an installation by its log.
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <string>

#include "setup/install_log.h"
#include "setup/installer.h"
#include "setup/setup_window.h"

namespace {

// The folder of this program's own file, with its trailing '/'.
std::string SetupFolder() {
  char path[4096];
  // readlink writes no closing NUL, so the string is built from the returned length. For
  // /opt/media/setup the result is /opt/media/.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "./";
  std::string exe(path, static_cast<std::size_t>(length));
  return exe.substr(0, exe.find_last_of('/') + 1);
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  // A relative path is joined to the working folder: setup.log in /tmp becomes /tmp/setup.log. If
  // getcwd fails, the path stays as given.
  return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const setup::SetupRoots roots = setup::SetupRoots::FromEnvironment();
    // This branch returns before QApplication exists, so UninstallByLog runs without the Qt
    // message boxes installed below.
    if (argc == 3 && std::strcmp(argv[1], "--uninstall") == 0) {
      return setup::UninstallByLog(Absolute(argv[2]), roots) ? 0 : 1;
    }
    if (argc != 1) {
      std::fprintf(stderr, "usage: setup [--uninstall LOG]\n");
      return 2;
    }
    QApplication app(argc, argv);
    setup::InstallQtMessageBoxes();
    std::unique_ptr<QWidget> window = setup::CreateMainWindow();
    window->showMaximized();
    setup::QtSetupUi ui(window.get());
    setup::Progress progress;
    const setup::SetupEnv env{SetupFolder(), roots};
    setup::SetupOutcome outcome = setup::SetupOutcome::kExited;
    // The zero timer fires only once app.exec() is running, because a quit() called before that
    // would have no effect. The locals captured by reference outlive exec().
    QTimer::singleShot(0, &app, [&] {
      outcome = setup::RunSetup(env, ui, progress);
      app.quit();
    });
    app.exec();
    return outcome == setup::SetupOutcome::kRolledBack ? 1 : 0;
  } catch (...) {
    std::fprintf(stderr, "Not enough memory\n");
    return 1;
  }
}
