// The batch forms of `vectorize`, `binarize` and `convert`: many inputs into
// an output folder. Each input is worked on by `lumo` processes of its own
// (the single forms), several at once, so that a file that fails or crashes
// touches no other, every vectorization keeps its converters in its own work
// folder, and the outputs are exactly those of single runs.
#include "cli/batch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "platform/cleanup.h"
#include "platform/cores.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/progress.h"
#include "platform/spawn.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// Options of the batch itself; every other option goes to the single runs.
const char* const kBatchOptions[] = {"-O",           "--format",    "--jobs",   "--skip-existing",
                                     "--keep-going", "--recursive", "--report", "-q"};
// Extensions of the files taken from a folder.
const char* const kInputExtensions[] = {"rlc", "pcx", "tif", "tiff", "jpg", "jpeg", "vec"};

// One file to work on. A file named directly keeps only its stem, so "in/a.tif" becomes "a"; one
// found through the folder "plans" keeps its subfolder, so "plans/north/a.tif" becomes "north/a".
struct Input {
  std::string path;
  std::string relativeStem;  // the output name without extension, under the output folder
};

// Starts as kNotRun, so inputs that no worker took before a stop can be recognised afterwards.
// `counts` is pasted into the report without quotes and must therefore be valid JSON at all times,
// hence the text "null".
struct Outcome {
  enum class Status { kDone, kFailed, kSkipped, kNotRun } status = Status::kNotRun;
  std::string reason;
  std::string counts = "null";  // the info object of the first output
  double seconds = 0;
  std::vector<std::string> outputs;
};

const char* StatusName(Outcome::Status status) {
  switch (status) {
    case Outcome::Status::kDone:
      return "done";
    case Outcome::Status::kFailed:
      return "failed";
    case Outcome::Status::kSkipped:
      return "skipped";
    default:
      return "not run";
  }
}

// ExtensionOf gives lower case, so SCAN.TIF is taken too. The test applies to files found in
// folders; a file named by the user is passed on whatever its extension.
bool HasInputExtension(const fs::path& path) {
  std::string extension = ExtensionOf(path.string());
  return std::any_of(std::begin(kInputExtensions), std::end(kInputExtensions),
                     [&](const char* known) { return extension == known; });
}

std::string StemOf(const fs::path& path) { return path.stem().string(); }

// The inputs named on the command line: files as they are, the files of
// folders (and of their subfolders with --recursive), and "-" for a list of
// paths on stdin. nullopt after saying why.
std::optional<std::vector<Input>> CollectInputs(const Invocation& invocation, int& status) {
  std::vector<std::string> named;
  for (const std::string& arg : invocation.positional) {
    if (arg != "-") {
      named.push_back(arg);
      continue;
    }
    // The list is read where "-" stands among the arguments, so the order is kept. Blank lines are
    // skipped, and the carriage return of files with CRLF line ends is removed.
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) named.push_back(line);
    }
  }
  std::vector<Input> inputs;
  for (const std::string& path : named) {
    std::error_code error;
    // A path that does not exist is no folder either and becomes an input. Its own run then
    // reports it, and the rest of the batch is not lost.
    if (!fs::is_directory(path, error)) {
      inputs.push_back({path, StemOf(path)});
      continue;
    }
    std::vector<fs::path> found;
    auto take = [&](const fs::directory_entry& entry) {
      if (entry.is_regular_file(error) && HasInputExtension(entry.path()))
        found.push_back(entry.path());
    };
    if (invocation.Has("--recursive")) {
      for (const auto& entry : fs::recursive_directory_iterator(path, error)) take(entry);
    } else {
      for (const auto& entry : fs::directory_iterator(path, error)) take(entry);
    }
    if (error) {
      // Unlike a bad file, a folder that cannot be opened ends the batch before any run has
      // started.
      status = Fail("cannot read the folder " + path + ": " + error.message());
      return std::nullopt;
    }
    // A folder is listed in no particular order; sorting makes the order of work and of the
    // messages repeatable.
    std::sort(found.begin(), found.end());
    // Files of subfolders keep their place under the output folder.
    for (const fs::path& file : found) {
      fs::path relative = file.lexically_relative(path);
      inputs.push_back({file.string(), (relative.parent_path() / relative.stem()).string()});
    }
  }
  return inputs;
}

// Runs `args` as a `lumo` process with stdout and stderr into files; the
// wait status, or −1 with `startError` set when it could not be started.
int RunLumoProcess(const std::string& program, const std::vector<std::string>& args,
                   const std::string& outPath, const std::string& errPath,
                   int* startError = nullptr) {
  // The spawn call wants pointers to writable characters. They are taken only after the program
  // name is in front, because the insertion may move the strings, and `copies` must live until the
  // process has started.
  std::vector<std::string> copies = args;
  copies.insert(copies.begin(), program);
  std::vector<char*> argv;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With an empty stdin no run can wait for the terminal or read what was meant for the batch.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Truncated at each start, so a worker can use the same two log files for one run after another.
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  int error = 0;
  // A machine short of processes or memory for a moment refuses a start
  // (EAGAIN, ENOMEM): tried again a few times before the file fails.
  for (int attempt = 0; attempt < 20; ++attempt) {
    error = platform::SpawnRecorded(pid, program, argv.data(), &actions);
    if (error != EAGAIN && error != ENOMEM) break;
    // The pause grows from 50 ms to 1 s. If all 20 attempts are refused, the file fails after
    // about 10.5 seconds of waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(50 * (attempt + 1)));
  }
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    if (startError) *startError = error;
    return -1;
  }
  int status = 0;
  // A signal can interrupt the wait while the process still runs; without the repeat its status
  // would be lost.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Once waited for, the process number may be given to another process, so it must not stay on
  // record.
  platform::UnregisterChild(pid);
  // This is the raw wait status, not the exit code: it has to be read with WIFEXITED and its
  // companions. Only 0 can be compared directly.
  return status;
}

// A file that cannot be read gives an empty text. Trailing newlines and spaces go, so that
// ReasonOf finds the last real line and Counts gets a bare JSON object.
std::string ReadText(const std::string& path) {
  auto bytes = platform::ReadWholeFile(path).value_or(std::vector<std::uint8_t>{});
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The reason of a failed run: its last line on stderr without "lumo: ".
std::string ReasonOf(const std::string& program, const std::string& errPath, int status,
                     int startError) {
  std::string text = ReadText(errPath);
  std::size_t start = text.find_last_of('\n');
  std::string line = start == std::string::npos ? text : text.substr(start + 1);
  // A usage error ends with the hint to --help, so the line before it holds the reason: "lumo:
  // option --jobs needs a value" followed by the hint gives "option --jobs needs a value".
  if (line.rfind("Try 'lumo", 0) == 0 && start != std::string::npos) {
    std::string before = text.substr(0, start);
    std::size_t previous = before.find_last_of('\n');
    line = previous == std::string::npos ? before : before.substr(previous + 1);
  }
  if (line.rfind("lumo: ", 0) == 0) line = line.substr(6);
  // The run said nothing, so the reason is built from how it ended. The negative status has to be
  // tested first, because it is no wait status that the macros could read.
  if (line.empty()) {
    if (status < 0) {
      return "cannot start " + program + " (" + std::strerror(startError) + ")";
    }
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return "failed with exit status " + std::to_string(WEXITSTATUS(status));
  }
  return line;
}

// Works through the inputs with a fixed number of threads. Each thread takes the next index from a
// shared counter, runs the processes for that input and stores the outcome in the slot of the same
// index. The mutex guards the outcomes, the report and the count of finished inputs. The
// invocation and the work folder are held by reference and must outlive the object.
class Batch {
 public:
  Batch(const Invocation& invocation, std::vector<Input> inputs, std::string outputDir,
        std::vector<std::string> formats, const platform::WorkDir& work)
      // Read once here: the workers must not be the first to ask for it.
      : m_program(platform::ProgramDir() + "lumo"),
        m_invocation(invocation),
        m_inputs(std::move(inputs)),
        m_outputDir(std::move(outputDir)),
        m_formats(std::move(formats)),
        m_work(work),
        m_outcomes(m_inputs.size()) {}

  int Run(unsigned jobs, const std::optional<std::string>& reportPath) {
    if (reportPath) {
      // Opened for appending, so lines of earlier batches stay, and before any thread starts, so a
      // bad path costs no work.
      m_report = std::fopen(reportPath->c_str(), "a");
      if (!m_report)
        return Fail("cannot write the report " + *reportPath + ": " + std::strerror(errno));
    }
    platform::BeginProgress(0, static_cast<int>(m_inputs.size()));
    std::vector<std::thread> workers;
    // The thread's number goes into the names of its log and result files, which keeps two threads
    // from writing the same one.
    for (unsigned i = 0; i < std::max(1u, jobs); ++i) workers.emplace_back([this, i] { Work(i); });
    // After the joins no other thread is left, so the outcomes are read below without the mutex.
    for (std::thread& worker : workers) worker.join();
    platform::EndProgress();
    platform::ShowStatusText(nullptr);
    bool allDone = true;
    for (std::size_t i = 0; i < m_inputs.size(); ++i) {
      const Outcome& outcome = m_outcomes[i];
      // Inputs left over after a stop have no line in the report yet and get theirs here, so every
      // input appears in it.
      if (outcome.status == Outcome::Status::kNotRun) Report(i);
      // Skipped inputs count as success; an input that was never run does not.
      if (outcome.status == Outcome::Status::kFailed || outcome.status == Outcome::Status::kNotRun)
        allDone = false;
      // Failures are printed after all work, in the order of the inputs and not in the order in
      // which they happened.
      if (outcome.status == Outcome::Status::kFailed) {
        // Most reasons name their file already.
        const std::string& path = m_inputs[i].path;
        if (outcome.reason.find(path) != std::string::npos) {
          std::fprintf(stderr, "lumo: %s\n", outcome.reason.c_str());
        } else {
          std::fprintf(stderr, "lumo: %s: %s\n", path.c_str(), outcome.reason.c_str());
        }
      }
    }
    if (m_report) std::fclose(m_report);
    return allDone ? kDone : kFailed;
  }

 private:
  void Work(unsigned worker) {
    const bool keepGoing = m_invocation.Has("--keep-going");
    for (;;) {
      // Looked at only between inputs: after a failure the other threads finish what they have
      // begun and then take nothing new.
      if (m_stop && !keepGoing) return;
      // Reading and raising the counter is one atomic step, so no input is taken twice. At the end
      // it passes the number of inputs by up to one per thread.
      std::size_t index = m_next++;
      if (index >= m_inputs.size()) return;
      {
        std::lock_guard lock(m_mutex);
        // Counts finished inputs, not positions: with 3 of 10 done, each thread that starts a file
        // now shows "4/10" and its name.
        std::string text = std::to_string(m_finished + 1) + "/" + std::to_string(m_inputs.size()) +
                           " " + fs::path(m_inputs[index].path).filename().string();
        platform::ShowStatusText(text.c_str());
      }
      auto start = std::chrono::steady_clock::now();
      Outcome outcome = Process(m_inputs[index], worker);
      outcome.seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // Set before waiting for the mutex, so that the other threads see the failure as early as
      // possible.
      if (outcome.status == Outcome::Status::kFailed) m_stop = true;
      // One lock for the outcome, its report line and the progress keeps lines from mixing and
      // lets the count only rise.
      std::lock_guard lock(m_mutex);
      m_outcomes[index] = std::move(outcome);
      Report(index);
      platform::SetProgress(static_cast<int>(++m_finished));
    }
  }

  // The outputs come in the order of m_formats; Process relies on this to find the VEC path by its
  // position. The folder already ends with a slash: "out/", "north/a" and "dxf" give
  // "out/north/a.dxf".
  std::vector<std::string> OutputsOf(const Input& input) const {
    std::vector<std::string> outputs;
    for (const std::string& format : m_formats)
      outputs.push_back(m_outputDir + input.relativeStem + "." + format);
    return outputs;
  }

  // The options the single runs take over from the batch's command line.
  // `exportOnly`: those of the exports from the VEC result alone.
  std::vector<std::string> ForwardedOptions(bool exportOnly) const {
    std::vector<std::string> args;
    // Decides for one option name. With vectorize, --params goes to the vectorization and
    // --svg-style to the exports, never both; with the other commands all but the batch's own
    // options go through.
    auto forwarded = [&](const std::string& name) {
      if (std::find(std::begin(kBatchOptions), std::end(kBatchOptions), name) !=
          std::end(kBatchOptions))
        return false;
      const bool exportOption = name == "--dxf" || name == "--svg-style";
      // The vectorization itself writes VEC: the export options go to the exports.
      if (m_invocation.command == "vectorize" && !exportOnly) return !exportOption;
      return !exportOnly || exportOption;
    };
    for (const auto& [name, value] : m_invocation.options) {
      // Passed as two arguments. The parser of the run takes the second one as it is, so a value
      // with a leading dash arrives whole.
      if (forwarded(name)) args.insert(args.end(), {name, value});
    }
    for (const std::string& flag : m_invocation.flags) {
      if (forwarded(flag)) args.push_back(flag);
    }
    return args;
  }

  Outcome Process(const Input& input, unsigned worker) {
    Outcome outcome;
    outcome.outputs = OutputsOf(input);
    // Skips only if every output is there; when one is missing, all are made again.
    if (m_invocation.Has("--skip-existing") &&
        std::all_of(outcome.outputs.begin(), outcome.outputs.end(), platform::FileExists)) {
      outcome.status = Outcome::Status::kSkipped;
      return outcome;
    }
    std::error_code error;
    // RunBatch has made the output folder itself; the subfolders that inputs found with
    // --recursive need are made here.
    fs::create_directories(fs::path(outcome.outputs[0]).parent_path(), error);
    const std::string logs = m_work.Path() + "run" + std::to_string(worker);
    const std::string out = logs + ".out", err = logs + ".err";
    // Runs one process and, if it did not exit with 0, fills in the failed status and the reason.
    // The callers then return the outcome at once, so later formats of that input are not tried.
    auto run = [&](std::vector<std::string> args) {
      int startError = 0;
      int status = RunLumoProcess(m_program, args, out, err, &startError);
      bool ok = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (!ok) {
        outcome.status = Outcome::Status::kFailed;
        outcome.reason = ReasonOf(m_program, err, status, startError);
      }
      return ok;
    };
    const std::string& command = m_invocation.command;
    if (command == "vectorize") {
      // One vectorization; the other formats are exported from its VEC
      // drawing, kept in the work folder when VEC itself is not wanted.
      auto vec = std::find(m_formats.begin(), m_formats.end(), "vec");
      std::string vecPath = vec != m_formats.end()
                                ? outcome.outputs[static_cast<std::size_t>(vec - m_formats.begin())]
                                : m_work.Path() + "result" + std::to_string(worker) + ".vec";
      std::vector<std::string> args = {"vectorize", input.path, "-o", vecPath, "-q"};
      for (const std::string& arg : ForwardedOptions(false)) args.push_back(arg);
      if (!run(args)) return outcome;
      for (const std::string& output : outcome.outputs) {
        // The vectorization has written this one already.
        if (output == vecPath) continue;
        std::vector<std::string> exportArgs = {"convert", vecPath, output, "-q"};
        for (const std::string& arg : ForwardedOptions(true)) exportArgs.push_back(arg);
        // The VEC drawing and exports finished before the failure stay where they are.
        if (!run(exportArgs)) return outcome;
      }
      outcome.counts = Counts(vecPath, worker);
      // Removed only now, because the exports and the counts read it.
      if (vec == m_formats.end()) unlink(vecPath.c_str());
    } else {
      // Here each format is a run of its own that reads the input again.
      for (const std::string& output : outcome.outputs) {
        std::vector<std::string> args = {command, input.path, output, "-q"};
        for (const std::string& arg : ForwardedOptions(false)) args.push_back(arg);
        if (!run(args)) return outcome;
      }
      outcome.counts = Counts(outcome.outputs[0], worker);
    }
    outcome.status = Outcome::Status::kDone;
    return outcome;
  }

  // What `lumo info --json` says of a written file.
  std::string Counts(const std::string& path, unsigned worker) const {
    const std::string logs = m_work.Path() + "info" + std::to_string(worker);
    int status = RunLumoProcess(m_program, {"info", path, "--json"}, logs + ".out", logs + ".err");
    std::string text = ReadText(logs + ".out");
    return status == 0 && !text.empty() ? text : "null";
  }

  // One line of the report; called under the mutex.
  void Report(std::size_t index) {
    if (!m_report) return;
    const Outcome& outcome = m_outcomes[index];
    std::string outputs = "[";
    // Worked out again instead of taken from the outcome, whose list is still empty for an input
    // that was never run.
    for (const std::string& output : OutputsOf(m_inputs[index]))
      outputs += (outputs.size() > 1 ? ", " : "") + JsonString(output);
    outputs += "]";
    std::fprintf(m_report,
                 "{\"path\": %s, \"outputs\": %s, \"status\": \"%s\", \"reason\": %s, "
                 "\"counts\": %s, \"seconds\": %.3f}\n",
                 JsonString(m_inputs[index].path).c_str(), outputs.c_str(),
                 StatusName(outcome.status),
                 outcome.reason.empty() ? "null" : JsonString(outcome.reason).c_str(),
                 outcome.counts.c_str(), outcome.seconds);
    // Written out after each line, so the report holds the finished inputs even if the batch is
    // ended early.
    std::fflush(m_report);
  }

  const std::string m_program;
  const Invocation& m_invocation;
  std::vector<Input> m_inputs;
  std::string m_outputDir;
  std::vector<std::string> m_formats;
  const platform::WorkDir& m_work;
  // Sized from m_inputs, so it must be declared after it. The size never changes while the threads
  // run.
  std::vector<Outcome> m_outcomes;
  std::atomic<std::size_t> m_next{0};
  std::atomic<bool> m_stop{false};
  // Not atomic, so it is read and raised only under m_mutex.
  std::size_t m_finished = 0;
  std::mutex m_mutex;
  std::FILE* m_report = nullptr;
};

}  // namespace

bool IsBatch(const Invocation& invocation) { return invocation.Option("-O").has_value(); }

// Checks the options first, then collects the inputs, then prepares the folders, so a mistake on
// the command line creates nothing on disk.
int RunBatch(const Invocation& invocation) {
  const std::string& command = invocation.command;
  if (invocation.Option("-o")) return UsageError("give -o OUTPUT or -O DIR, not both");
  if (invocation.positional.empty()) return UsageError(command + " -O DIR needs inputs");
  std::string outputDir = platform::WithTrailingSlash(*invocation.Option("-O"));

  std::vector<std::string> formats;
  std::string list = invocation.Option("--format")
                         .value_or(command == "vectorize"  ? "vec"
                                   : command == "binarize" ? "tif"
                                                           : "");
  if (list.empty()) return UsageError("convert -O DIR needs --format EXT");
  // For "vec,dxf" the pieces start at 0 and 4, and the next start, 8, lies past the length of 7.
  // The "<=" lets a trailing comma yield an empty format, which the check below refuses.
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t comma = std::min(list.find(',', start), list.size());
    std::string format = list.substr(start, comma - start);
    static const std::vector<std::string> kAllowed[] = {
        {"vec", "dxf", "svg"}, {"tif"}, {"rlc", "pcx", "tif", "jpg", "vec", "dxf", "svg"}};
    const std::vector<std::string>& allowed = kAllowed[command == "vectorize"  ? 0
                                                       : command == "binarize" ? 1
                                                                               : 2];
    if (std::find(allowed.begin(), allowed.end(), format) == allowed.end())
      return UsageError("--format takes " +
                        std::string(command == "vectorize"  ? "vec, dxf, svg"
                                    : command == "binarize" ? "tif"
                                                            : "rlc, pcx, tif, jpg, vec, dxf, svg") +
                        ", not '" + format + "'");
    // A format given twice is kept once; otherwise the same output would be made two times.
    if (std::find(formats.begin(), formats.end(), format) == formats.end())
      formats.push_back(format);
    start = comma + 1;
  }
  // The system may report 0 cores when it does not know the number.
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  if (auto text = invocation.Option("--jobs")) {
    auto value = ParseInt(*text);
    if (!value || *value < 1 || *value > 1024) return UsageError("--jobs takes 1 to 1024");
    jobs = static_cast<unsigned>(*value);
  }
  int status = kDone;
  std::optional<std::vector<Input>> inputs = CollectInputs(invocation, status);
  if (!inputs) return status;
  if (inputs->empty()) return Fail("no input files found");
  // Several jobs at once keep the cores busy: each converter then runs on
  // one thread (unless the user chose otherwise).
  if (std::min<std::size_t>(jobs, inputs->size()) > 1)
    setenv(platform::kConverterThreadsVariable, "1", 0);

  // The output folder is checked before any work starts.
  std::error_code error;
  fs::create_directories(outputDir, error);
  // errno is used only when the folder exists but access refused it; otherwise `error` holds the
  // cause.
  if (error || access(outputDir.c_str(), W_OK | X_OK) != 0) {
    return Fail("cannot write into the output folder " + outputDir + ": " +
                (error ? error.message() : std::string(std::strerror(errno))));
  }
  std::optional<platform::WorkDir> work = platform::WorkDir::Create("batch");
  if (!work) return Fail("cannot create a work folder in " + platform::TmpDir());
  // The work folder is declared before the batch that refers to it, so it is destroyed after it,
  // when all runs have ended.
  Batch batch(invocation, std::move(*inputs), outputDir, formats, *work);
  return batch.Run(jobs, invocation.Option("--report"));
}

}  // namespace cli
