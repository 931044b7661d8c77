// The automation server alone, as the main program runs it for automation,
// for the tests: `automation_host FIRST_WAIT_MS GRACE_MS`.
#include <QCoreApplication>
#include <cstdlib>

#include "app/automation_server.h"

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  app::AutomationOptions options;
  if (argc > 2) {
    options.firstClientWait = std::chrono::milliseconds(std::atoi(argv[1]));
    options.lastReleaseGrace = std::chrono::milliseconds(std::atoi(argv[2]));
  }
  return app::RunAutomationServer(options);
}
