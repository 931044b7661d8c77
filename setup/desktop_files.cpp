// Paths and texts of the suite's desktop registrations.
#include "setup/desktop_files.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/dirs.h"
#include "platform/spawn.h"

namespace setup {
namespace {

// Works out where the suite's desktop files belong and builds their contents as strings;
// RefreshMimeDatabase alone acts on the disk. SetupRoots::FromEnvironment turns environment
// variables into root folders, the folder functions append fixed subfolders, and the text
// functions fill templates with the installation folder or the group name, escaped as the target
// format needs. A group's menu text and its two file paths all take their name from GroupFileId,
// so they keep referring to each other. In the helper below, a variable that is unset, empty or
// not an absolute path gives way to the fallback.
std::string FromEnvironment(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value == '/' ? std::string(value) : fallback;
}

// Strips every slash at the end, so "/home/u//" becomes "/home/u", but leaves a lone "/" as it is,
// because an empty string would no longer name the root folder.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string EscapeXml(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// The program's path in PATH, for spawning without a shell.
std::string FindInPath(const char* program) {
  const char* path = std::getenv("PATH");
  // An unset or empty PATH gives way to the usual system folders, so the loop has something to
  // search.
  std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + program;
    // An empty entry, as in "/bin::/usr/bin", is skipped; it would otherwise make a candidate
    // directly below the root folder.
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// A folder that cannot be opened counts as having no entries, which RefreshMimeDatabase takes to
// mean that no package is left.
bool FolderHasEntries(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") found = true;
  }
  closedir(dir);
  return found;
}

}  // namespace

SetupRoots SetupRoots::FromEnvironment() {
  SetupRoots roots;
  // The home folder comes first because both defaults below are built from it. The setup:: prefix
  // is needed: inside this member the bare name would find the member itself, not the helper that
  // takes two arguments.
  roots.home = WithoutTrailingSlash(setup::FromEnvironment("HOME", "/"));
  roots.dataHome =
      WithoutTrailingSlash(setup::FromEnvironment("XDG_DATA_HOME", roots.home + "/.local/share"));
  roots.configHome =
      WithoutTrailingSlash(setup::FromEnvironment("XDG_CONFIG_HOME", roots.home + "/.config"));
  roots.binHome = roots.home + "/.local/bin";
  return roots;
}

std::string ApplicationsFolder(const SetupRoots& roots) { return roots.dataHome + "/applications"; }
std::string DirectoriesFolder(const SetupRoots& roots) {
  return roots.dataHome + "/desktop-directories";
}
std::string MergedMenusFolder(const SetupRoots& roots) {
  return roots.configHome + "/menus/applications-merged";
}
std::string MimeRoot(const SetupRoots& roots) { return roots.dataHome + "/mime"; }
std::string BusServicesFolder(const SetupRoots& roots) {
  return roots.dataHome + "/dbus-1/services";
}

// Letters and digits stay and every other byte becomes an underscore with two hex digits, so "My
// Apps" gives "lumo-My_20Apps". The underscore is itself encoded, as _5F, which keeps two
// different names from ever sharing an id.
std::string GroupFileId(std::string_view groupName) {
  std::string id = "lumo-";
  for (char c : groupName) {
    // Where char is signed, a byte such as 0xC3 would be negative and print as FFFFFFC3, of which
    // only the first digits would fit.
    unsigned char byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9')) {
      id += c;
    } else {
      // Room for the underscore, two digits and the terminating zero, with nothing to spare.
      char hex[4];
      std::snprintf(hex, sizeof hex, "_%02X", byte);
      id += hex;
    }
  }
  return id;
}

std::string GroupDirectoryPath(const SetupRoots& roots, std::string_view groupName) {
  return DirectoriesFolder(roots) + "/" + GroupFileId(groupName) + ".directory";
}

std::string GroupMenuPath(const SetupRoots& roots, std::string_view groupName) {
  return MergedMenusFolder(roots) + "/" + GroupFileId(groupName) + ".menu";
}

std::string EscapeDesktopString(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// Two layers of escaping apply, and the reader undoes them in the opposite order, so the quoting
// has to come first. A dollar sign leaves the loop with one backslash before it and
// EscapeDesktopString doubles that backslash; a folder named "50%" comes out as "50%%".
std::string QuoteExecArgument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';  // a literal percent sign is doubled
    quoted += c;
  }
  quoted += '"';
  return EscapeDesktopString(quoted);
}

// TryExec holds a bare path and takes only the string escapes, while Exec is a command line and
// needs the quoting too. The %f is added outside the quoted argument because QuoteExecArgument
// would double its percent sign and so make it literal text.
std::string ProgramEntryText(const std::string& folder) {
  const std::string program = folder + "/" + kProgramName;
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=M.T.W. Lumo Works 4.5\n"
         "GenericName=Vectorizer\n"
         "Comment=Turn scanned line drawings into editable vector drawings\n"
         "TryExec=" +
         EscapeDesktopString(program) +
         "\n"
         "Exec=" +
         QuoteExecArgument(program) +
         " %f\n"
         "Terminal=false\n"
         "MimeType=" +
         std::string(kMimeType) +
         ";\n"
         "Categories=Graphics;2DGraphics;VectorGraphics;\n";
}

std::string HelpEntryText(const std::string& folder) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=M.T.W. Lumo Works Help\n"
         "Comment=How to vectorize and edit drawings with Lumo Works\n"
         "Exec=xdg-open " +
         QuoteExecArgument(folder + "/" + kHelpFileName) +
         "\n"
         "Terminal=false\n"
         "NoDisplay=false\n"
         "Categories=Graphics;\n";
}

std::string GroupDirectoryText(std::string_view groupName) {
  return "[Desktop Entry]\n"
         "Type=Directory\n"
         "Name=" +
         EscapeDesktopString(groupName) +
         "\n"
         "Icon=folder\n";
}

// The submenu is named by the id, not by the readable group name; the name that users see comes
// from the .directory file written with GroupDirectoryText. Both items are included by file name,
// so they must be stored under exactly these ids in the applications folder.
std::string GroupMenuText(std::string_view groupName) {
  const std::string id = GroupFileId(groupName);
  return "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n"
         "<Menu>\n"
         "  <Name>Applications</Name>\n"
         "  <Menu>\n"
         "    <Name>" +
         EscapeXml(id) +
         "</Name>\n"
         "    <Directory>" +
         id +
         ".directory</Directory>\n"
         "    <Include>\n"
         "      <Filename>" +
         kProgramEntryId +
         "</Filename>\n"
         "      <Filename>" +
         kHelpEntryId +
         "</Filename>\n"
         "    </Include>\n"
         "  </Menu>\n"
         "</Menu>\n";
}

// Ties *.vec to the same type that ProgramEntryText lists under MimeType, which is how the desktop
// gets from a drawing to the program. Changing the type in one place only would break that link.
std::string MimePackageText() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
         "  <mime-type type=\"" +
         std::string(kMimeType) +
         "\">\n"
         "    <comment>Lumo Document</comment>\n"
         "    <glob pattern=\"*.vec\"/>\n"
         "  </mime-type>\n"
         "</mime-info>\n";
}

std::string BusServiceText(const std::string& folder) {
  // The bus splits Exec as a shell would, without running one: a quoted
  // path keeps the blanks of the installation folder.
  std::string program = folder + "/" + kProgramName;
  std::string quoted = "\"";
  // Unlike QuoteExecArgument, this leaves dollar and percent signs alone and adds no second layer,
  // because a service file is not a desktop entry and has no field codes.
  for (char c : program) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return "[D-BUS Service]\n"
         "Name=" +
         std::string(kBusName) +
         "\n"
         "Exec=" +
         quoted + " " + kAutomationSwitch + "\n";
}

void RefreshMimeDatabase(const std::string& mimeRoot) {
  const std::string packages = mimeRoot + "/packages";
  if (!FolderHasEntries(packages)) {
    // Everything but the packages folder is generated from the packages.
    DIR* dir = opendir(mimeRoot.c_str());
    if (!dir) return;
    // The names are collected first and removed after closedir, so the folder does not change
    // while readdir walks through it.
    std::vector<std::string> generated;
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != ".." && name != "packages") generated.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : generated) platform::RemoveTree(mimeRoot + "/" + name);
    return;
  }
  // Without the tool the package file simply stays in place and the database is not rebuilt here;
  // the caller is not told.
  std::string tool = FindInPath("update-mime-database");
  if (!tool.empty()) platform::SpawnAndWait(tool, {mimeRoot}, "/");
}

}  // namespace setup
