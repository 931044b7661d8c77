// The main window's menus, toolbars and accelerators as tables of command
// ids: one place that says which command sits where.
#pragma once

#include <span>

namespace frames {

struct MenuEntry {
  unsigned id;           // 0: a separator
  const char* text;      // menu text with its '&' mnemonic; after '\t' the key shown
  const char* shortcut;  // QKeySequence text of the accelerator, or null
  bool checkable = false;
};

struct MenuDefinition {
  const char* title;
  std::span<const MenuEntry> entries;
};

std::span<const MenuDefinition> MainMenus();
// Command ids of the main toolbar and the Edit Toolbar, 0 for a separator.
std::span<const unsigned> MainToolbarButtons();
std::span<const unsigned> EditToolbarButtons();
// The freedesktop icon name of a command's button (null when it has none)
// and the file name of our own fallback icon.
const char* ThemeIconName(unsigned id);
const char* FallbackIconName(unsigned id);

}  // namespace frames
