// The platform layer's seams and file primitives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/cleanup.h"
#include "platform/cores.h"
#include "platform/dirs.h"
#include "platform/file_dialog.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/progress.h"
#include "platform/spawn.h"
#include "platform/string_table.h"
#include "platform/test_support.h"

namespace {

using platform::Answer;
using platform::Buttons;

// An unreadable file yields "<missing>", which no test here writes as contents, so it can't pass
// for a good result.
std::string ReadText(const std::string& path) {
  auto bytes = platform::ReadWholeFile(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

TEST(Messages, ScriptedResponderRecordsTextsAndFallsBackToTheSafeAnswer) {
  // Only one answer is scripted. The first box uses it up, and the later ones get the answer that
  // does nothing: No for YesNo, Cancel for OkCancel. Their texts are recorded all the same.
  platform::ScriptedResponder responder({Answer::Yes});
  EXPECT_EQ(platform::AfxMessageBox("first?", Buttons::YesNo), Answer::Yes);
  EXPECT_EQ(platform::AfxMessageBox("second?", Buttons::YesNo), Answer::No);
  EXPECT_EQ(platform::AfxMessageBox("third?", Buttons::OkCancel), Answer::Cancel);
  EXPECT_EQ(responder.Texts(), (std::vector<std::string>{"first?", "second?", "third?"}));
}

TEST(StringTable, FormatsTableTexts) {
  EXPECT_STREQ(platform::LoadString(platform::IDS_NOT_ENOUGH_MEMORY), "Not enough memory");
  EXPECT_EQ(platform::FormatString(platform::IDS_VECTORIZATION_FAILED, 7),
            "Vectorization failed with error code 7.");
  // An unknown id gives an empty string and not a null pointer, which EXPECT_STREQ would tell
  // apart.
  EXPECT_STREQ(platform::LoadString(1), "");
}

TEST(FileDialog, WithoutResponderIsCancelled) {
  // With no responder in place the result is empty, just as when a user cancels.
  EXPECT_FALSE(platform::ShowFileDialog({}).has_value());
  platform::ScriptedFileDialog dialog({std::string("/x/y.vec")});
  EXPECT_EQ(platform::ShowFileDialog({true, "Save As", "", "vec", "a.vec", 0}), "/x/y.vec");
  // The earlier call came before this object existed, so the "Save As" request is the first one it
  // has seen.
  EXPECT_EQ(dialog.Seen().at(0).title, "Save As");
}

// Calls of every kind go into one list as text, so a single comparison checks their arguments and
// their order.
struct RecordingSink final : platform::ProgressSink {
  std::vector<std::string> events;
  // Building a std::string from a null pointer is undefined, so null is recorded under a text of
  // its own.
  void ShowStatusText(const char* text) override { events.push_back(text ? text : "<null>"); }
  void BeginProgress(int low, int high) override {
    events.push_back("begin " + std::to_string(low) + " " + std::to_string(high));
  }
  void SetProgress(int position) override { events.push_back("pos " + std::to_string(position)); }
  void EndProgress() override { events.push_back("end"); }
};

TEST(Progress, ReachesTheRegisteredSinkOnly) {
  platform::SetProgress(3);  // nothing registered: nothing happens
  RecordingSink sink;
  // The registration holds a bare pointer to a local object. The previous sink has to be put back
  // before this one goes out of scope.
  platform::ProgressSink* previous = platform::SetProgressSink(&sink);
  platform::ShowStatusText("Reading");
  platform::BeginProgress(0, 10);
  platform::SetProgress(5);
  platform::EndProgress();
  // Null is passed on to the sink as it is, so a sink must be ready for it.
  platform::ShowStatusText(nullptr);
  platform::SetProgressSink(previous);
  EXPECT_EQ(sink.events,
            (std::vector<std::string>{"Reading", "begin 0 10", "pos 5", "end", "<null>"}));
}

TEST(TempFile, IsExclusiveOwnerOnlyAndMovesItsCounterOnAClash) {
  platform::testing::ScopedDir dir;
  // Create calls this with a rising counter until a name is free, so the caller decides the
  // pattern and the counter settles clashes.
  auto name = [](unsigned counter) { return "scl" + std::to_string(counter) + ".~~~"; };
  auto first = platform::TempFile::Create(dir.Path(), name);
  auto second = platform::TempFile::Create(dir.Path(), name);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->Path(), dir.File("scl0.~~~"));
  EXPECT_EQ(second->Path(), dir.File("scl1.~~~"));
  struct stat info {};
  ASSERT_EQ(stat(first->Path().c_str(), &info), 0);
  // The mask strips the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A symbolic link planted under the next name is not followed.
  ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File("scl2.~~~").c_str()), 0);
  // Counters 0 and 1 are taken by files and 2 by the link, so the third file gets 3.
  auto third = platform::TempFile::Create(dir.Path(), name);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->Path(), dir.File("scl3.~~~"));
  // The link points to a file that does not exist. Opening through it would have created that
  // file.
  EXPECT_FALSE(platform::FileExists(dir.File("target")));
  // The path is copied first because the reset destroys the object that holds it, and the file
  // goes with it.
  std::string path = first->Path();
  first.reset();
  EXPECT_FALSE(platform::FileExists(path));
}

TEST(AtomicFileWriter, FailedWritesLeaveThePreviousFileIntact) {
  platform::testing::ScopedDir dir;
  std::string target = dir.File("drawing.vec");
  std::string good = "previous good file";
  ASSERT_TRUE(platform::WriteFileAtomically(
      target, {reinterpret_cast<const std::uint8_t*>(good.data()), good.size()}));

  // The lambdas below capture nothing, so they convert to plain function pointers.
  struct Case {
    const char* name;
    void (*fault)();
  };
  // The first case fails while data is being written, the second before any file is open. Both
  // must leave the target alone.
  const Case cases[] = {
      {"disk full midway", [] { platform::faults::FailWritesAfter(4, ENOSPC); }},
      {"folder unwritable", [] { platform::faults::FailOpensForWriting(EACCES); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.fault();
    std::string next(100, 'x');
    EXPECT_FALSE(platform::WriteFileAtomically(
        target, {reinterpret_cast<const std::uint8_t*>(next.data()), next.size()}));
    // A fault stays armed until it is cleared, and must not reach the next case.
    platform::faults::Clear();
    EXPECT_EQ(ReadText(target), good);
  }
  // Nothing but the target is left in the folder.
  int entries = 0;
  std::string scan = dir.Path();
  for (unsigned counter = 0; counter < 4; ++counter) {
    // Partial outputs sit beside the target under a hidden name. For process 1234 the first would
    // be ".drawing.vec.1234.0.part". Each one found adds 1.
    entries += platform::FileExists(scan + ".drawing.vec." + std::to_string(getpid()) + "." +
                                    std::to_string(counter) + ".part");
  }
  EXPECT_EQ(entries, 0);
}

TEST(WorkDir, IsPrivateAndRemovedWithItsFiles) {
  // Declared outside the block so that the path can still be checked after the work folder's owner
  // is gone.
  std::string path;
  {
    auto work = platform::WorkDir::Create("vec");
    ASSERT_TRUE(work);
    path = work->Path();
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A subfolder with a file in it makes the removal below recursive. A plain rmdir would fail on
    // it.
    ASSERT_EQ(mkdir((path + "file").c_str(), 0700), 0);
    std::string data = "x";
    ASSERT_TRUE(platform::WriteFileAtomically(
        path + "file/curr1.$$$", {reinterpret_cast<const std::uint8_t*>(data.data()), 1}));
  }
  EXPECT_FALSE(platform::FileExists(path));
}

TEST(Spawn, ReportsExitCodesSignalsAndStartFailures) {
  platform::testing::ScopedDir dir;
  // The shell writes its working directory to a relative name, so finding the file in dir already
  // shows where it ran.
  auto exited = platform::SpawnAndWait("/bin/sh", {"-c", "pwd > where; exit 3"}, dir.Path());
  EXPECT_TRUE(exited.started && exited.exited);
  EXPECT_EQ(exited.exitCode, 3);
  std::string where = ReadText(dir.File("where"));
  // pwd ends its output with a line break and no slash, while dir.Path() ends in a slash, so both
  // are brought to one form.
  EXPECT_EQ(platform::WithTrailingSlash(where.substr(0, where.find('\n'))), dir.Path());

  // In the shell, $$ is its own process id, so it kills itself and ends by a signal without an
  // exit code.
  auto killed = platform::SpawnAndWait("/bin/sh", {"-c", "kill -TERM $$"}, dir.Path());
  EXPECT_TRUE(killed.signaled);
  EXPECT_EQ(killed.termSignal, SIGTERM);

  auto missing = platform::SpawnAndWait(dir.File("no-such-program"), {}, dir.Path());
  // A program that can't be started is reported apart from one that ran and failed, with the errno
  // value as the reason.
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.startError, ENOENT);
}

// A bare output name lost two characters in its temporary name ("big2.vec"
// gave "./.g2.vec.PID.0.part"): the folder "./" was cut off a name that
// never held it.
TEST(AtomicFileWriter, KeepsTheWholeNameOfATargetWithoutFolder) {
  platform::testing::ScopedDir dir;
  std::vector<char> saved(4096);
  // The working directory belongs to the whole process. It is saved here and restored at the end,
  // before the temporary folder is removed.
  ASSERT_TRUE(getcwd(saved.data(), saved.size()));
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  platform::AtomicFileWriter writer;
  ASSERT_TRUE(writer.Open("big2.vec"));
  // Checked between Open and Commit, while the output still has its temporary name. The name must
  // hold "big2.vec" in full.
  EXPECT_TRUE(platform::FileExists(".big2.vec." + std::to_string(getpid()) + ".0.part"));
  ASSERT_TRUE(writer.Write("x", 1) && writer.Commit());
  EXPECT_EQ(ReadText(dir.File("big2.vec")), "x");
  ASSERT_EQ(chdir(saved.data()), 0);
}

// The per-user temporary directory in a shared /tmp can be planted by anyone.
// A link there used to be followed (lstat of the name with a slash), and
// the directory it pointed at was made 0700 and written into.
TEST(TmpDir, RefusesALinkOrAnotherModeInItsPlace) {
  platform::testing::ScopedDir root;
  const char* savedTmp = std::getenv("TMPDIR");
  // The text is copied because the setenv below may invalidate the pointer that getenv returned.
  std::string saved = savedTmp ? savedTmp : "";
  setenv("TMPDIR", root.Path().c_str(), 1);
  const std::string own = root.File("lumo-" + std::to_string(getuid()));
  const std::string planted = root.File("planted");
  // This folder's mode of 0755 is the witness: had a planted link been followed and the mode
  // tightened, the check at the end of each case would see 0700.
  ASSERT_EQ(mkdir(planted.c_str(), 0755), 0);
  struct Case {
    const char* name;
    // Puts something in the place of the per-user folder and tells whether that worked, so a
    // failed setup is not taken for a refusal.
    bool (*plant)(const std::string& own, const std::string& planted);
    bool accepted;
  } cases[] = {
      {"a link to another directory",
       [](const std::string& o, const std::string& p) {
         return symlink(p.c_str(), o.c_str()) == 0;
       },
       false},
      {"a directory open to others",
       [](const std::string& o, const std::string&) {
         // mkdir's mode is cut by the umask, so chmod sets the exact mode afterwards.
         return mkdir(o.c_str(), 0700) == 0 && chmod(o.c_str(), 0755) == 0;
       },
       false},
      {"missing: made private", [](const std::string&, const std::string&) { return true; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::RemoveTree(own);
    // A link has to go by unlink, which does not remove directories. Together the two calls clear
    // whatever the previous case left.
    unlink(own.c_str());
    ASSERT_TRUE(c.plant(own, planted));
    platform::SetTmpDir("");
    EXPECT_EQ(platform::EnsureTmpDir(), c.accepted);
    // A work folder is made inside the temporary one, so it must be refused whenever that is.
    EXPECT_EQ(platform::WorkDir::Create("vectorize").has_value(), c.accepted);
    struct stat info {};
    ASSERT_EQ(stat(planted.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_FALSE(platform::FileExists(planted + "/scl1.~~~"));
  }
  setenv("TMPDIR", saved.c_str(), 1);
  platform::SetTmpDir("");
}

// Gives the id of a process that has ended. _exit keeps the child from running the test program's
// exit handlers. waitpid reaps it, as an unreaped child would still count as an existing process.
pid_t DeadPid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// Runs that died by SIGKILL or a power loss leave work folders, copy files
// and partial outputs; the next start removes those whose process is gone
// and nothing that a living process still uses.
TEST(Cleanup, SweepsOnlyTheLeftoversOfDeadRuns) {
  ASSERT_TRUE(platform::EnsureTmpDir());
  const std::string tmp = platform::TmpDir();
  const std::string dead = std::to_string(DeadPid());
  const std::string alive = std::to_string(getpid() == 1 ? 2 : 1);  // init never goes
  // Builds a leftover work folder such as "vectorize-1234-abcdef" with a file inside, so that
  // sweeping it has to remove contents too.
  auto folder = [&](const std::string& pid) {
    std::string path = tmp + "vectorize-" + pid + "-abcdef";
    EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_TRUE(platform::WriteFileAtomically(path + "/$$$.rlc", std::vector<std::uint8_t>(9)));
    return path;
  };
  const std::string deadFolder = folder(dead), aliveFolder = folder(alive);
  // A folder of a pid unknown here that another machine's run still holds.
  const std::string heldFolder = tmp + "vectorize-" + std::to_string(DeadPid()) + "-ghijkl";
  ASSERT_EQ(mkdir(heldFolder.c_str(), 0700), 0);
  platform::UniqueFd heldLock(open(heldFolder.c_str(), O_RDONLY | O_DIRECTORY));
  // The process id in this folder's name is dead, so only the lock can save it. A flock belongs to
  // the open descriptor and lasts while heldLock is open, and it also conflicts with a second open
  // in this same process.
  ASSERT_EQ(flock(heldLock.Get(), LOCK_SH), 0);
  const std::vector<std::uint8_t> header(56);
  ASSERT_TRUE(platform::WriteFileAtomically(tmp + "scl901.~~~", header));
  // These names carry no process id. The two files differ only in the lock taken on the second.
  ASSERT_TRUE(platform::WriteFileAtomically(tmp + "scl902.~~~", header));
  platform::UniqueFd held = platform::OpenForReading(tmp + "scl902.~~~");
  ASSERT_EQ(flock(held.Get(), LOCK_SH), 0);

  // The two are deadFolder and scl901.~~~. The exact count also needs a temporary folder without
  // other leftovers of dead runs.
  EXPECT_EQ(platform::SweepDeadRuns(), 2);
  EXPECT_FALSE(platform::FileExists(deadFolder));
  EXPECT_FALSE(platform::FileExists(tmp + "scl901.~~~"));
  EXPECT_TRUE(platform::FileExists(aliveFolder));
  EXPECT_TRUE(platform::FileExists(heldFolder));
  EXPECT_TRUE(platform::FileExists(tmp + "scl902.~~~"));
  // The sweep rightly spared these, so the test removes them itself.
  platform::RemoveTree(aliveFolder);
  platform::RemoveTree(heldFolder);
  unlink((tmp + "scl902.~~~").c_str());

  // The partial output of a dead writer goes when the next write to that path begins.
  platform::testing::ScopedDir out;
  // Three partial files: same target with a dead writer, same target with a living one, and
  // another target with a dead one. Only the first may go when a.vec is written.
  const std::string deadPart = out.File(".a.vec." + dead + ".0.part");
  const std::string alivePart = out.File(".a.vec." + alive + ".0.part");
  const std::string other = out.File(".b.vec." + dead + ".0.part");
  for (const std::string& path : {deadPart, alivePart, other})
    ASSERT_TRUE(platform::WriteFileAtomically(path, header));
  ASSERT_TRUE(platform::WriteFileAtomically(out.File("a.vec"), header));
  EXPECT_FALSE(platform::FileExists(deadPart));
  EXPECT_TRUE(platform::FileExists(alivePart));
  EXPECT_TRUE(platform::FileExists(other));
}

// A worker starts on another processor than the one named, may then run on
// all its starter may, and is waited for when it goes out of scope.
TEST(WorkerThread, StartsElsewhereThenMayRunAnywhere) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const int here = platform::CurrentCore();
  // -2 is no processor number, and it also differs from a negative result of CurrentCore, so an
  // unset value stands out.
  int startedOn = -2, mayRunOn = 0;
  bool done = false;
  {
    // The worker writes to these locals by reference. The inner block ends its life before they
    // are read, so they need no lock.
    platform::WorkerThread worker(
        [&] {
          startedOn = platform::CurrentCore();
          cpu_set_t mask;
          // Process id 0 means the calling thread, so this reads the worker's own mask and not its
          // starter's.
          sched_getaffinity(0, sizeof mask, &mask);
          mayRunOn = CPU_COUNT(&mask);
          done = true;
        },
        here, 0);
    ASSERT_TRUE(worker.Started());
  }
  EXPECT_TRUE(done);
  EXPECT_EQ(mayRunOn, CPU_COUNT(&allowed));
  // With one allowed processor, or when the current one is unknown, there is no other to insist
  // on.
  if (CPU_COUNT(&allowed) > 1 && here >= 0) {
    EXPECT_NE(startedOn, here);
  }
}

TEST(ConverterThreads, TakesOnlyAPositiveNumber) {
  // The variable may be set in the environment the tests run in. Unset, it gives 0, the same
  // result as a value that is refused.
  unsetenv(platform::kConverterThreadsVariable);
  EXPECT_EQ(platform::ConverterThreadsAllowed(), 0u);
  // The whole text must be a number: "3x" gives 0, not 3, and "-2" does not wrap to a huge
  // unsigned value. "99999" is refused as too large and not cut down to a limit.
  const std::pair<const char*, unsigned> cases[] = {{"1", 1},   {"4", 4},  {"0", 0}, {"-2", 0},
                                                    {"two", 0}, {"3x", 0}, {"", 0},  {"99999", 0}};
  for (const auto& [text, threads] : cases) {
    setenv(platform::kConverterThreadsVariable, text, 1);
    EXPECT_EQ(platform::ConverterThreadsAllowed(), threads) << text;
  }
  unsetenv(platform::kConverterThreadsVariable);
}

}  // namespace
