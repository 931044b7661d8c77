// Where the suite registers itself on the desktop, and the texts of what it
// writes there: the menu folder of the program group with its items, the
// desktop entry that opens VEC files, the VEC MIME type, the automation
// service of the session bus and the launcher in the user's bin folder.
#pragma once

#include <string>
#include <string_view>

namespace setup {

// The folders that setup writes below besides the installation folder and
// the registry root. Each comes from the environment as the desktop's
// conventions say, so tests point them at temporary folders. All paths
// without a trailing '/'.
struct SetupRoots {
  std::string home;        // $HOME
  std::string dataHome;    // $XDG_DATA_HOME, else ~/.local/share
  std::string configHome;  // $XDG_CONFIG_HOME, else ~/.config
  std::string binHome;     // ~/.local/bin
  static SetupRoots FromEnvironment();
};

inline constexpr char kProductName[] = "Lumo Works";
inline constexpr char kProductVersion[] = "4.5";
inline constexpr char kProgramName[] = "LumoW32";
inline constexpr char kHelpFileName[] = "LumoW32.html";
inline constexpr char kMimeType[] = "application/x-lumo-vec";
inline constexpr char kMimePackageName[] = "lumo-vec.xml";
inline constexpr char kProgramEntryId[] = "lumo-lumow32.desktop";
inline constexpr char kHelpEntryId[] = "lumo-lumow32-help.desktop";
// The automation object's name on the session bus; the bus starts the main
// program with the automation switch when a client asks for it.
inline constexpr char kBusName[] = "com.marlowtessera.Lumo.VecTransformer";
inline constexpr char kAutomationSwitch[] = "-Automation";

// Folders and files below the roots.
std::string ApplicationsFolder(const SetupRoots& roots);
std::string DirectoriesFolder(const SetupRoots& roots);
std::string MergedMenusFolder(const SetupRoots& roots);
std::string MimeRoot(const SetupRoots& roots);
std::string BusServicesFolder(const SetupRoots& roots);

// The menu folder of a program group: its directory entry and its menu
// file, named from the group name so that every name (case, blanks,
// slashes) gives its own pair of plain file names.
std::string GroupFileId(std::string_view groupName);
std::string GroupDirectoryPath(const SetupRoots& roots, std::string_view groupName);
std::string GroupMenuPath(const SetupRoots& roots, std::string_view groupName);

// File texts. `folder` is the installation folder without a trailing '/'.
std::string ProgramEntryText(const std::string& folder);
std::string HelpEntryText(const std::string& folder);
std::string GroupDirectoryText(std::string_view groupName);
std::string GroupMenuText(std::string_view groupName);
std::string MimePackageText();
std::string BusServiceText(const std::string& folder);

// A desktop entry's string value with its escapes (\\, \n, \t, \r).
std::string EscapeDesktopString(std::string_view text);
// One argument of a desktop entry's Exec key: quoted, with the characters
// the key reserves escaped, then escaped as a string value.
std::string QuoteExecArgument(std::string_view argument);

// Brings the MIME database of a root up to date after our package was added
// or removed. When no package is left the database is only a cache of
// nothing and is removed, so the root is as it was before the suite came.
void RefreshMimeDatabase(const std::string& mimeRoot);

}  // namespace setup
