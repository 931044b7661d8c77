// Reading the job file and fixing the region against the image.
#include "converters/tracer/job.h"

#include <algorithm>
#include <cstring>

namespace tracer {

namespace {

int ReadI16(const std::array<std::uint8_t, TracerJob::kJobBytes>& b, std::size_t at) {
  // The cast restores the sign: bytes FF FF give -1, not 65535, so a region may start outside the
  // image until it is clamped.
  return static_cast<std::int16_t>(std::uint16_t(b[at] | (b[at + 1] << 8)));
}
int ReadU16(const std::array<std::uint8_t, TracerJob::kJobBytes>& b, std::size_t at) {
  return std::uint16_t(b[at] | (b[at + 1] << 8));
}
void WriteU16(std::array<std::uint8_t, TracerJob::kJobBytes>& b, std::size_t at, int v) {
  b[at] = std::uint8_t(v & 0xFF);
  b[at + 1] = std::uint8_t((v >> 8) & 0xFF);
}

}  // namespace

bool ParseJob(std::span<const std::uint8_t> data, TracerJob& job) {
  job.bytes.fill(0);
  std::memcpy(job.bytes.data(), data.data(), std::min(data.size(), job.bytes.size()));
  const auto* path = reinterpret_cast<const char*>(job.bytes.data());
  std::size_t length = strnlen(path, 256);
  // strnlen returns 256 when it meets no NUL, and the region's fields start right behind, at
  // 0x100.
  if (length == 0 || length == 256) return false;
  job.rlcPath.assign(path, length);
  job.scaleShift = job.bytes[0x109] == 1 ? 1 : 0;
  job.screenX = ReadU16(job.bytes, 0x10a);
  job.screenY = ReadU16(job.bytes, 0x10c);
  return true;
}

// Needs a parsed job and must run once per parse: the region is read from the same bytes that
// receive the scaled, exclusive bounds, so a second call would add one and scale again.
void ApplyImageSize(TracerJob& job, std::uint16_t heightInFile, std::uint16_t widthInFile) {
  int s = job.scaleShift;
  job.height = int(heightInFile) << s;
  job.width = int(widthInFile) << s;
  int x0 = ReadI16(job.bytes, 0x100) * (1 << s);
  int y0 = ReadI16(job.bytes, 0x102) * (1 << s);
  // With s = 1 an inclusive right column of 49 becomes (49 + 1) * 2 = 100, the first column past
  // the doubled pixels.
  int x1 = (ReadI16(job.bytes, 0x104) + 1) * (1 << s);
  int y1 = (ReadI16(job.bytes, 0x106) + 1) * (1 << s);
  // A region wholly outside the image collapses onto one border, so that x0 == x1 or y0 == y1 and
  // RegionEmpty holds.
  job.x0 = std::clamp(x0, 0, job.width);
  job.y0 = std::clamp(y0, 0, job.height);
  job.x1 = std::clamp(x1, 0, job.width);
  job.y1 = std::clamp(y1, 0, job.height);
  // The header's fields are 16 bits; a doubled image of more than 32767
  // pixels keeps its low 16 bits there, as the file format has it.
  WriteU16(job.bytes, 0x10e, job.height);
  WriteU16(job.bytes, 0x110, job.width);
  WriteU16(job.bytes, 0x100, job.x0);
  WriteU16(job.bytes, 0x102, job.y0);
  WriteU16(job.bytes, 0x104, job.x1);
  WriteU16(job.bytes, 0x106, job.y1);
}

}  // namespace tracer
