// Parsing of the `lumo` command line and dispatch to the commands.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/file_kind.h"
#include "cli/usage.h"
#include "platform/bitmap.h"
#include "platform/progress.h"
#include "platform/render_module.h"
#include "platform/rendering.h"

namespace cli {
namespace {

// The command being run, for the hint after a usage error.
std::string& CurrentCommand() {
  // Handed out by reference: Run sets the name and UsageError reads it, so a message from deep
  // inside a command can still point to that command's help.
  static std::string command;
  return command;
}

// A lone "-" is not an option but a positional argument; the batch forms read it as a list of
// paths on stdin.
bool IsOptionLike(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

}  // namespace

// Finds only options that take a value, under the name the option table gives them; flags are kept
// in a set of their own.
std::optional<std::string> Invocation::Option(const std::string& name) const {
  auto it = options.find(name);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

// Works in two passes over one index: options of lumo itself up to the command, then the command's
// own options and arguments. On nullopt `error` holds the text for the user; nothing is printed
// here.
std::optional<Invocation> ParseCommandLine(int argc, char** argv, std::string& error) {
  Invocation invocation;
  int i = 1;
  // Options of lumo itself come before the command.
  for (; i < argc && IsOptionLike(argv[i]); ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      invocation.help = true;
    } else if (arg == "--version") {
      invocation.version = true;
    } else if (arg == "-q" || arg == "--quiet") {
      invocation.quiet = true;
    } else {
      error = "unknown option " + arg;
      return std::nullopt;
    }
  }
  if (i >= argc) {
    // Help and version are complete without a command. Run relies on this: an empty command there
    // means that one of the two was asked for.
    if (invocation.help || invocation.version) return invocation;
    error = "no command given";
    return std::nullopt;
  }
  invocation.command = argv[i++];
  const CommandSpec* command = FindCommand(invocation.command);
  if (!command) {
    error = "unknown command " + invocation.command;
    return std::nullopt;
  }
  // After "--" every argument is positional, so files whose names begin with a dash can be given.
  bool optionsEnded = false;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded || !IsOptionLike(arg)) {
      invocation.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Only long options are split, at the first "=": "--jobs=4" becomes "--jobs" and "4", while
    // "-O=out" is looked up as it stands. An empty attached value, as in "--params=", still counts
    // as given.
    std::optional<std::string> attached;
    if (std::size_t equals = arg.find('=');
        arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      attached = arg.substr(equals + 1);
      arg.resize(equals);
    }
    const OptionSpec* option = FindOption(*command, arg);
    if (!option) {
      error = "unknown option " + arg + " for " + invocation.command;
      return std::nullopt;
    }
    // The table's own spelling becomes the key, whatever spelling was typed, so the rest of the
    // program asks for one name only.
    const std::string name = option->name;
    if (!option->valueName) {
      if (attached) {
        error = "option " + arg + " takes no value";
        return std::nullopt;
      }
      // Help and quiet after the command set the same fields as before it; they are also kept as
      // flags.
      if (name == "--help") invocation.help = true;
      if (name == "-q") invocation.quiet = true;
      invocation.flags.insert(name);
      continue;
    }
    // The value is missing only at the end of the line. The next argument is taken as it is, even
    // with a leading dash, so "--jobs -1" reaches the range check as "-1".
    if (!attached && i + 1 >= argc) {
      error = "option " + arg + " needs a value";
      return std::nullopt;
    }
    // A second value would silently replace the first one.
    if (invocation.options.count(name)) {
      error = "option " + arg + " given twice";
      return std::nullopt;
    }
    invocation.options[name] = attached ? *attached : std::string(argv[++i]);
  }
  return invocation;
}

// The whole text must be one number: from_chars skips no spaces and takes no plus sign, and "12x"
// leaves a rest. A number too large for int also gives nullopt.
std::optional<int> ParseInt(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [next, result] = std::from_chars(text.data(), end, value);
  if (result != std::errc() || next != end || text.empty()) return std::nullopt;
  return value;
}

// The text must be used up to its end, so "2.5mm" is refused. strtod also accepts forms such as
// "1e3" and "inf"; limits are for the caller to check.
std::optional<double> ParseDouble(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

std::optional<RegionArg> ParseRegion(const std::string& text) {
  int values[4];
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    std::size_t comma = text.find(',', start);
    // A comma must follow each of the first three numbers and none the fourth: "1,2,3" fails at
    // the third number and "1,2,3,4,5" at the fourth.
    if ((i < 3) != (comma != std::string::npos)) return std::nullopt;
    auto value = ParseInt(
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!value) return std::nullopt;
    values[i] = *value;
    start = comma + 1;
  }
  RegionArg region{values[0], values[1], values[2], values[3]};
  // Corners must come in ascending order; equal ones pass.
  if (region.x1 < region.x0 || region.y1 < region.y0) return std::nullopt;
  return region;
}

std::string ExtensionOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::size_t dot = path.find_last_of('.');
  // A dot in a folder name does not count: "plans.d/scan" has no extension, while
  // "plans.d/Scan.TIF" gives "tif".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

bool IsVecPath(const std::string& path) { return ExtensionOf(path) == "vec"; }

bool IsVecFile(const std::string& path) {
  // The detected kind goes first and the name decides only when it is unknown: a VEC file called
  // a.tif is still VEC, and a recognised raster called a.vec is not.
  FileKind kind = DetectFileKind(path);
  return kind == FileKind::kVec || (kind == FileKind::kUnknown && IsVecPath(path));
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::optional<std::string> UnreadableInput(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot open " + path + " (" + std::strerror(errno) + ")";
  struct stat info {};
  // Opening a folder for reading succeeds, so it has to be told apart by its type; the text is
  // then the one the system has for EISDIR.
  bool directory = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  close(fd);
  if (directory) return "cannot open " + path + " (" + std::strerror(EISDIR) + ")";
  return std::nullopt;
}

std::optional<std::string> UnwritableFolder(const std::string& output) {
  std::size_t slash = output.find_last_of('/');
  // The slash stays with the folder: "out/a.tif" gives "out/", "/a.tif" gives "/" and a bare
  // "a.tif" gives the current folder.
  std::string folder = slash == std::string::npos ? "." : output.substr(0, slash + 1);
  if (folder.empty()) folder = "/";
  // Creating a file needs both the write and the search permission of the folder.
  if (access(folder.c_str(), W_OK | X_OK) == 0) return std::nullopt;
  return "cannot write into the folder " + folder + " (" + std::strerror(errno) + ")";
}

// Must be called before anything else can change errno. With errno at 0 the cause is left out.
std::string CannotWrite(const std::string& path) {
  return "cannot write file: " + path +
         (errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : std::string());
}

// On null the reason has already been printed, so the caller only has to return its failure
// status.
std::unique_ptr<platform::Dc> OpenPictureDc(platform::Bitmap& bitmap) {
  std::unique_ptr<platform::Dc> dc = platform::OpenBitmapDc(bitmap);
  if (!dc) {
    Fail(std::string("cannot draw pictures: the drawing module ") + platform::kRenderModuleFile +
         " is missing beside lumo or does not load");
  }
  return dc;
}

int SavePicture(const platform::Bitmap& bitmap, const std::string& path) {
  // Cleared so that a failure which sets no errno is not explained by the error of some earlier
  // call.
  errno = 0;
  return platform::SaveBitmapPng(bitmap, path) ? kDone : Fail(CannotWrite(path));
}

void Warn(const std::string& text) { std::fprintf(stderr, "lumo: warning: %s\n", text.c_str()); }

void WarnInapplicable(const Invocation& invocation, std::initializer_list<const char*> names,
                      const std::string& appliesTo) {
  for (const char* name : names) {
    // Options with a value and plain flags are stored apart, so the name is looked up in both.
    if (invocation.Option(name) || invocation.Has(name))
      Warn(std::string(name) + " applies to " + appliesTo + " only; ignored");
  }
}

// Returns the status so that a caller can print and leave in one statement.
int Fail(const std::string& text) {
  std::fprintf(stderr, "lumo: %s\n", text.c_str());
  return kFailed;
}

int UsageError(const std::string& text) {
  // Run leaves the name empty until a command is known; the hint then reads 'lumo --help' instead
  // of, say, 'lumo convert --help'.
  const std::string& command = CurrentCommand();
  std::fprintf(stderr, "lumo: %s\nTry 'lumo %s--help' for more information.\n", text.c_str(),
               command.empty() ? "" : (command + " ").c_str());
  return kUsage;
}

namespace {

// Silences the terminal's progress while a quiet command runs.
class QuietProgress {
 public:
  explicit QuietProgress(bool quiet)
      : m_quiet(quiet), m_previous(quiet ? platform::SetProgressSink(nullptr) : nullptr) {}
  // The former sink comes back on every way out of Run, early returns included.
  ~QuietProgress() {
    if (m_quiet) platform::SetProgressSink(m_previous);
  }
  // A copy would put the former sink back a second time.
  QuietProgress(const QuietProgress&) = delete;
  QuietProgress& operator=(const QuietProgress&) = delete;

 private:
  bool m_quiet;
  platform::ProgressSink* m_previous;
};

int Help(const Invocation& invocation) {
  if (invocation.Has("--man")) {
    std::fputs(ManualPage().c_str(), stdout);
    return kDone;
  }
  if (invocation.positional.empty()) {
    std::fputs(OverviewHelp().c_str(), stdout);
    return kDone;
  }
  const CommandSpec* command = FindCommand(invocation.positional[0]);
  if (!command || invocation.positional.size() > 1)
    return UsageError("help takes the name of one command");
  std::fputs(CommandHelp(*command).c_str(), stdout);
  return kDone;
}

}  // namespace

int Run(int argc, char** argv) {
  CurrentCommand().clear();
  std::string error;
  std::optional<Invocation> parsed = ParseCommandLine(argc, argv, error);
  if (!parsed) {
    // A failed parse returns no command, so the hint uses the first argument if it names one:
    // "lumo info --bad" points to the help of info, "lumo -q info --bad" to the general help.
    if (argc > 1 && FindCommand(argv[1])) CurrentCommand() = argv[1];
    return UsageError(error);
  }
  const Invocation& invocation = *parsed;
  if (invocation.version && invocation.command.empty()) {
    std::fputs(VersionText().c_str(), stdout);
    return kDone;
  }
  if (invocation.command.empty() || invocation.command == "help") return Help(invocation);
  if (invocation.help) {
    // The parser has refused unknown commands, so the lookup finds an entry here.
    std::fputs(CommandHelp(*FindCommand(invocation.command)).c_str(), stdout);
    return kDone;
  }
  CurrentCommand() = invocation.command;
  QuietProgress quiet(invocation.quiet);
  const std::string& command = invocation.command;
  const std::string first =
      invocation.positional.empty() ? std::string() : invocation.positional[0];
  // Tested before any file is looked at, since the first argument of a batch may be a folder or
  // "-".
  if (command != "info" && command != "render" && IsBatch(invocation)) return RunBatch(invocation);
  if (command == "vectorize") return Vectorize(invocation);
  if (command == "binarize") return Binarize(invocation);
  if (command == "info") {
    // One report (one JSON line) per file; the status says whether all could be read.
    if (invocation.positional.empty()) return UsageError("info takes one or more files");
    int worst = kDone;
    for (const std::string& path : invocation.positional) {
      // A file that fails does not stop the others. Taking the maximum relies on kDone being the
      // smallest status.
      int status = IsVecFile(path) ? VecInfo(invocation, path) : RasterInfo(invocation, path);
      worst = std::max(worst, status);
    }
    return worst;
  }
  if (command == "convert")
    return IsVecFile(first) ? VecConvert(invocation) : RasterConvert(invocation);
  // A command not handled above is treated as render.
  return IsVecFile(first) ? VecRender(invocation) : RasterRender(invocation);
}

}  // namespace cli
