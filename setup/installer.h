// The installer: copies the suite from the installation media into the
// installation folder with progress, installs the suite's shared libraries
// with their version check, creates the program group's menu folder,
// registers the suite on the desktop and in the registry, and keeps the log
// from which a failure or a Cancel rolls everything back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "setup/desktop_files.h"

namespace setup {

struct DestinationChoice {
  std::string folder;  // absolute, without a trailing '/'
  bool copySamples = true;
};

// The dialogs of the installation. The program shows them as Qt dialogs;
// tests answer them from a script.
class SetupUi {
 public:
  virtual ~SetupUi() = default;
  // Dialog 105: OK true, Exit false.
  virtual bool Welcome() = 0;
  // Dialog 106: OK stores both texts and gives true, Exit false.
  virtual bool UserInformation(std::string& name, std::string& organization) = 0;
  // Dialog 100, opened with `choice`. OK calls `accept`, which creates the
  // folder and returns false to keep the dialog open. Cancel gives false.
  virtual bool Destination(DestinationChoice& choice,
                           const std::function<bool(const DestinationChoice&)>& accept) = 0;
  // Dialog 101: OK stores the group name and gives true, Cancel false.
  virtual bool ProgramGroup(std::string& name) = 0;
  // Dialog 102.
  virtual void Finished() = 0;
  // The main window that owns the progress window (a QWidget), or null.
  virtual void* ProgressParent() { return nullptr; }
  virtual void Repaint() {}
};

// The progress window, through the gauge library. Tests watch the calls.
class Progress {
 public:
  virtual ~Progress() = default;
  virtual int Init(const char* caption, void* parent);
  virtual void Free();
  virtual int SetStatus(const char* text);
  virtual void SetRange(int low, int high);
  virtual int SetPos(int pos);
  virtual int CheckCancel();
};

struct SetupEnv {
  std::string setupFolder;  // the media folder, with a trailing '/'
  SetupRoots roots;
};

enum class SetupOutcome { kInstalled, kExited, kRolledBack };

// The shared libraries of the suite, installed in this order with version
// checks into the installation folder.
inline constexpr const char* kSuiteLibraries[] = {"libgauge.so", "libkeystream.so"};

SetupOutcome RunSetup(const SetupEnv& env, SetupUi& ui, Progress& progress);

// The destination dialog's values.
std::string DefaultInstallFolder(const SetupRoots& roots);
std::string NecessarySpaceText(bool copySamples);
struct FreeSpaceLine {
  std::string mountPoint;
  std::string text;  // "<mount point>  <free> Мб"
};
// The local file systems, the one that holds `folder` first.
std::vector<FreeSpaceLine> FreeSpaceLines(const std::string& folder);
// The folder moved from the file system it is on (of `lines`) to `mountPoint`.
std::string MoveToMountPoint(const std::string& folder, const std::vector<FreeSpaceLine>& lines,
                             const std::string& mountPoint);

}  // namespace setup
