// Parsing of the `lumo` command line and dispatch to the commands.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "cli/commands.h"

namespace cli {
namespace {

// Options that take a value; every other "--name" is a flag.
const std::set<std::string> kValueOptions = {"-o",      "--region",  "--threshold", "--compression",
                                             "--strip", "--quality", "--scale",     "--zoom",
                                             "--raster"};
const std::set<std::string> kFlags = {"--double-size", "--inverted", "--optimized", "--json",
                                      "--help"};

const char kUsageText[] =
    "usage:\n"
    "  lumo vectorize INPUT -o OUTPUT [--region X0,Y0,X1,Y1] [--double-size] [--threshold N]\n"
    "  lumo binarize INPUT OUTPUT [--threshold N]\n"
    "  lumo convert INPUT OUTPUT [--compression none|lzw|packbits|g3|g3-2d|g4] [--strip 8|16|32]\n"
    "               [--inverted] [--quality N] [--optimized]\n"
    "  lumo info FILE [--json]\n"
    "  lumo render FILE -o OUT.png|OUT.svg [--scale S | --zoom N] [--region X0,Y0,X1,Y1]\n"
    "              [--raster RASTERFILE]\n";

}  // namespace

std::optional<std::string> Invocation::Option(const std::string& name) const {
  auto it = options.find(name);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

std::optional<Invocation> ParseCommandLine(int argc, char** argv, std::string& error) {
  Invocation invocation;
  if (argc < 2) {
    error = "no command given";
    return std::nullopt;
  }
  invocation.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.size() > 1 && arg[0] == '-') {
      if (kValueOptions.count(arg)) {
        if (i + 1 >= argc) {
          error = "option " + arg + " needs a value";
          return std::nullopt;
        }
        invocation.options[arg] = argv[++i];
      } else if (kFlags.count(arg)) {
        invocation.flags.insert(arg);
      } else {
        error = "unknown option " + arg;
        return std::nullopt;
      }
    } else {
      invocation.positional.push_back(arg);
    }
  }
  return invocation;
}

std::optional<int> ParseInt(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [next, result] = std::from_chars(text.data(), end, value);
  if (result != std::errc() || next != end || text.empty()) return std::nullopt;
  return value;
}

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
    if ((i < 3) != (comma != std::string::npos)) return std::nullopt;
    auto value = ParseInt(
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!value) return std::nullopt;
    values[i] = *value;
    start = comma + 1;
  }
  RegionArg region{values[0], values[1], values[2], values[3]};
  if (region.x1 < region.x0 || region.y1 < region.y0) return std::nullopt;
  return region;
}

std::string ExtensionOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

bool IsVecPath(const std::string& path) { return ExtensionOf(path) == "vec"; }

int Fail(const std::string& text) {
  std::fprintf(stderr, "lumo: %s\n", text.c_str());
  return kFailed;
}

int UsageError(const std::string& text) {
  std::fprintf(stderr, "lumo: %s\n%s", text.c_str(), kUsageText);
  return kUsage;
}

int Run(int argc, char** argv) {
  std::string error;
  std::optional<Invocation> parsed = ParseCommandLine(argc, argv, error);
  if (!parsed) return UsageError(error);
  const Invocation& invocation = *parsed;
  if (invocation.Has("--help") || invocation.command == "help") {
    std::fputs(kUsageText, stdout);
    return kDone;
  }
  const std::string& command = invocation.command;
  const std::string first =
      invocation.positional.empty() ? std::string() : invocation.positional[0];
  if (command == "vectorize") return Vectorize(invocation);
  if (command == "binarize") return Binarize(invocation);
  if (command == "info") return IsVecPath(first) ? VecInfo(invocation) : RasterInfo(invocation);
  if (command == "convert")
    return IsVecPath(first) ? VecConvert(invocation) : RasterConvert(invocation);
  if (command == "render")
    return IsVecPath(first) ? VecRender(invocation) : RasterRender(invocation);
  return UsageError("unknown command " + command);
}

}  // namespace cli
