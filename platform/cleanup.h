// What a process leaves behind when it is ended from outside: the temporary
// files, work directories and converter processes it has made are recorded
// here while they exist, so that a signal (SIGINT, SIGTERM, SIGHUP) ends the
// converters and removes the files before the process dies, and so that the
// leftovers of a process that died without that chance (SIGKILL, power loss)
// can be swept at the next start.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace platform {

// Recorded paths and children. Registration copies the path; a full table
// (more than a few hundred live entries) only leaves the entry unrecorded.
// Returns a handle for Unregister, or −1.
int RegisterCleanupFile(const std::string& path);
int RegisterCleanupDir(const std::string& path);
void UnregisterCleanup(int handle);
void RegisterChild(pid_t pid);
void UnregisterChild(pid_t pid);
// Brackets a start of a child that will be recorded: false (and nothing to
// end) once a signal is ending the process, which also waits for every
// start in progress to record its child before it ends the children.
bool BeginSpawn();
void EndSpawn();

// Installs handlers for SIGINT, SIGTERM and SIGHUP that end every recorded
// child (SIGTERM, which the converters take as the user's stop; SIGKILL when
// one has not ended within two seconds), remove every recorded file and
// directory, and then end the process by the same signal.
void RemoveLeftoversOnSignals();

// Removes from the temporary directory what runs of this user left when they
// died: work directories "<name>-<pid>-XXXXXX" whose process is gone, and
// reduced-copy files "scl<n>.~~~" that no living process holds locked (a
// raster image locks its copy file before writing to it).
// Returns the number of entries removed.
int SweepDeadRuns();

// The leftovers of writes to `targetPath` by processes that are gone: hidden
// ".<name>.<pid>.<n>.part" files beside it. Returns the number removed.
int SweepDeadPartFiles(const std::string& targetPath);

// Holds off SIGINT, SIGTERM and SIGHUP in this thread while it lives: a
// file made and recorded under it is never left made but unrecorded.
class StopsHeldOff {
 public:
  StopsHeldOff();
  ~StopsHeldOff();
  StopsHeldOff(const StopsHeldOff&) = delete;
  StopsHeldOff& operator=(const StopsHeldOff&) = delete;

 private:
  sigset_t m_previous;
};

// True when no process of that id exists (it may be another user's).
bool ProcessGone(pid_t pid);

}  // namespace platform
