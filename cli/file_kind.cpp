// Telling a file's kind by its first bytes.
#include "cli/file_kind.h"

#include <cstdint>

#include "cli/commands.h"
#include "platform/files.h"

namespace cli {

// The content of a file outranks its name here: the first eight bytes are tested against the known
// signatures, and the extension decides only when none of them matches. The extension lookup
// serves both as that fallback and on its own, so that a caller can compare the named kind with
// the detected one and warn when they differ.
FileKind KindOfExtension(const std::string& path) {
  const std::string extension = ExtensionOf(path);
  if (extension == "vec") return FileKind::kVec;
  if (extension == "rlc") return FileKind::kRlc;
  if (extension == "pcx") return FileKind::kPcx;
  if (extension == "tif" || extension == "tiff") return FileKind::kTiff;
  if (extension == "jpg" || extension == "jpeg") return FileKind::kJpeg;
  return FileKind::kUnknown;
}

FileKind DetectFileKind(const std::string& path) {
  platform::UniqueFd fd = platform::OpenForReading(path);
  std::uint8_t head[8] = {};
  // A failed open counts as -1, like a failed read. An empty file gives 0 and goes on to the name.
  long long got = fd ? platform::ReadFull(fd.Get(), head, sizeof head) : -1;
  if (got < 0) return FileKind::kUnknown;
  if (got >= 4 && ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
                   (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42)))
    return FileKind::kTiff;
  if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return FileKind::kJpeg;
  if (got >= 5 && head[0] == 'L' && head[1] == 'u' && head[2] == 'm' && head[3] == 'o' &&
      head[4] == ' ')
    return FileKind::kVec;
  // The version byte may be 0, 2, 3, 4 or 5.
  if (got >= 3 && head[0] == 0x0A && (head[1] <= 5 && head[1] != 1) && head[2] == 1)
    return FileKind::kPcx;
  const FileKind named = KindOfExtension(path);
  // "scan" without an extension becomes RLC, a headerless "scan.tif" stays TIFF, and "notes.txt"
  // is kUnknown.
  if (named == FileKind::kRlc || ExtensionOf(path).empty()) return FileKind::kRlc;
  // A damaged file of a named kind goes to its reader, which says what is wrong.
  return named == FileKind::kVec ? FileKind::kVec : named;
}

const char* KindName(FileKind kind) {
  switch (kind) {
    case FileKind::kVec:
      return "VEC";
    case FileKind::kRlc:
      return "RLC";
    case FileKind::kPcx:
      return "PCX";
    case FileKind::kTiff:
      return "TIFF";
    case FileKind::kJpeg:
      return "JPEG";
    default:
      return "unknown";
  }
}

// VEC and kUnknown give an empty string, so callers rule them out first.
const char* ReaderExtension(FileKind kind) {
  switch (kind) {
    case FileKind::kRlc:
      return "rlc";
    case FileKind::kPcx:
      return "pcx";
    case FileKind::kTiff:
      return "tif";
    case FileKind::kJpeg:
      return "jpg";
    default:
      return "";
  }
}

}  // namespace cli
