// The reader of setup.inf.
#include "setup/setup_inf.h"

namespace setup {
namespace {

// Turns the text of setup.inf into lists of program files and samples, or into one error message.
// LineReader hands out the lines in order and counts them, ParseSetupInf uses them up section by
// section, and IsContainedPath checks a name before it is stored. The lines are views into the
// caller's text, which must stay alive during parsing, while the result holds its own copies. The
// lists are handed over only at the end, so a refused file yields no partial result.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : m_text(text) {}
  // The next line without its line break; nullopt at the end of the file.
  std::optional<std::string_view> Next() {
    if (m_text.empty()) return std::nullopt;
    std::size_t end = m_text.find('\n');
    std::string_view line = m_text.substr(0, end);
    m_text = end == std::string_view::npos ? std::string_view() : m_text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++m_number;
    return line;
  }
  int Number() const { return m_number; }

 private:
  std::string_view m_text;
  int m_number = 0;
};

std::string Quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

}  // namespace

bool IsContainedPath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) {
    return false;
  }
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // Steps are compared whole, so a/../b is refused while a..b passes.
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return path.back() != '/';
}

SetupInfResult ParseSetupInf(std::string_view text, bool withSamples) {
  SetupInfResult result;
  SetupInf inf;
  LineReader reader(text);
  auto tooLong = [&](std::string_view line) {
    if (line.size() <= kMaxInfLineLength) return false;
    result.error = "Line " + std::to_string(reader.Number()) +
                   " of the file 'setup.inf' is longer than 255 characters.";
    return true;
  };
  auto outside = [&](std::string_view name, const char* folder) {
    result.error = "The file " + Quoted(name) + " in 'setup.inf' is outside the " + folder + ".";
    return result;
  };

  auto header = reader.Next();
  if (header && tooLong(*header)) return result;
  while (auto line = reader.Next()) {
    if (tooLong(*line)) return result;
    if (line->empty()) break;
    std::size_t equals = line->find('=');
    ProgramFile file;
    // The first '=' splits the line: a=b=c gives source a and destination b=c. An empty side, as
    // in =b or a=, fails the checks below.
    file.source = std::string(line->substr(0, equals));
    file.destination =
        equals == std::string_view::npos ? file.source : std::string(line->substr(equals + 1));
    if (!IsContainedPath(file.source)) return outside(file.source, "setup folder");
    if (!IsContainedPath(file.destination)) {
      return outside(file.destination, "installation folder");
    }
    inf.programs.push_back(std::move(file));
  }
  if (withSamples) {
    auto samplesHeader = reader.Next();
    if (samplesHeader && tooLong(*samplesHeader)) return result;
    // The condition does not change inside the loop; it skips the samples when the file ended
    // before their header.
    while (samplesHeader) {
      auto line = reader.Next();
      if (!line) break;
      if (tooLong(*line)) return result;
      if (line->empty()) break;
      if (!IsContainedPath(*line)) return outside(*line, "setup folder");
      inf.samples.emplace_back(*line);
    }
  }
  result.inf = std::move(inf);
  return result;
}

}  // namespace setup
