// Command routing: a command id goes to the active view, then its document,
// then the main frame and the application, and the first target that
// handles it ends the walk; update handlers follow the same road.
#pragma once

#include <optional>

namespace cmd {

// What an update handler says of a menu item or button.
struct CmdUI {
  bool enabled = true;
  std::optional<bool> checked;  // nullopt: not a check item
  void Enable(bool on) { enabled = on; }
  void SetCheck(bool on) { checked = on; }
};

class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  // True when the command was handled here.
  virtual bool OnCommand(unsigned id) = 0;
  // True when this target owns the command (and filled `ui`).
  virtual bool OnUpdateCommand(unsigned id, CmdUI& ui) = 0;
};

}  // namespace cmd
