// The automation object CVecTransformer on the D-Bus session bus: what the
// main program runs when it is started for automation, without a window.
//
// Names (for scripts and the README):
//   service    com.marlowtessera.Lumo.VecTransformer
//   object     /com/marlowtessera/Lumo/VecTransformer
//   interface  com.marlowtessera.Lumo.VecTransformer
//     property BinThreshold  n (int16, read/write; set only when 0 < value < 255)
//     method   Binarize(s source, s destination) -> i   result codes 0 … 4
//     method   Vectorize(s source, s destination) -> i  always 5
//     method   Release()                                this client is done
//
// Every client (a connection on the bus) has its own object, created by its
// first call, with its own threshold starting at 128: one client's setting
// never changes another's binarization. A client holds its object until it
// calls Release or its connection closes; when no client holds one any
// more, the service ends (after a short grace for scripts that make one
// call per connection).
#pragma once

#include <chrono>

namespace app {

inline constexpr const char* kAutomationService = "com.marlowtessera.Lumo.VecTransformer";
inline constexpr const char* kAutomationPath = "/com/marlowtessera/Lumo/VecTransformer";
inline constexpr const char* kAutomationInterface = "com.marlowtessera.Lumo.VecTransformer";

struct AutomationOptions {
  // How long the service waits for its first client before it ends.
  std::chrono::milliseconds firstClientWait{30000};
  // How long it stays after the last client released its object; a call in
  // that time revives it.
  std::chrono::milliseconds lastReleaseGrace{1000};
};

// Registers the object on the session bus and serves calls until the last
// client has released it. Needs a Qt application object (QCoreApplication or
// QApplication) and runs its own event loop. Messages of the readers and
// writers go to stderr meanwhile (no window). 0 when it ran and ended, 1
// when the bus or the service name cannot be had (say why on stderr).
int RunAutomationServer(const AutomationOptions& options = {});

}  // namespace app
