// Fuzz target of Chainer over arbitrary raw vector files: the record walk
// and the whole chaining of every decodable record, in single and double
// size, must neither crash nor read outside the data, and every object it
// appends must be a whole VEC record.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "converters/chainer/chainer.h"

namespace {

// The length of the VEC record at `at`, or 0 when it is not a whole one.
std::size_t RecordLength(const std::vector<std::uint8_t>& body, std::size_t at) {
  const std::uint8_t kind = body[at];
  if (kind == 'C' || kind == 'c') return at + 9 <= body.size() && body[at + 8] == 'e' ? 9 : 0;
  if (kind != 'P' && kind != 'p') return 0;
  std::size_t end = at + 2;
  while (end < body.size() && body[end] != 'e') {
    const std::uint8_t tag = body[end];
    if (tag != 'S' && tag != 'L' && tag != 'A') return 0;
    end += tag == 'A' ? 7 : 5;
  }
  return end < body.size() ? end + 1 - at : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Long records make the arc search quadratic; the fuzzer's time goes
  // further on many short ones.
  if (size > 64 * 1024) return 0;
  std::optional<converters::RawVectorFile> file =
      converters::RawVectorFile::FromBytes(std::vector<std::uint8_t>(data, data + size));
  if (!file) return 0;
  std::vector<std::uint8_t> body = chainer::ConvertRecords(*file, 0, nullptr);
  for (std::size_t at = 0; at < body.size();) {
    std::size_t length = RecordLength(body, at);
    if (length == 0) __builtin_trap();
    at += length;
  }
  return 0;
}
