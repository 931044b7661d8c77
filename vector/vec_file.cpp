// The VEC file: reading the three header layouts, writing version 4.5 with
// its scrambled body, and saving without ever losing the previous file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "platform/file_dialog.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/string_table.h"
#include "vector/key_stream.h"
#include "vector/vec_image.h"

namespace {

constexpr std::size_t kHeaderBytes = 256;
constexpr char kMagic45[16] = {'L', 'u', 'm', 'o', ' ', '4', '.', '5'};
constexpr char kMagic41[16] = {'L', 'u', 'm', 'o', ' ', '4', '.', '1'};
// References give a chunk offset 28 bits, so chunk 0 (a whole file body)
// must stay below 256 MiB.
constexpr std::size_t kMaxBodyBytes = std::size_t{1} << vec::kRefChunkShift;

void ShowMessage(unsigned id) { platform::AfxMessageBox(platform::LoadString(id)); }

platform::Color ColorAt(const std::uint8_t* bytes) {
  return platform::Rgb(bytes[0], bytes[1], bytes[2]);
}

void PutColor(std::uint8_t* bytes, platform::Color color) {
  bytes[0] = platform::RedOf(color);
  bytes[1] = platform::GreenOf(color);
  bytes[2] = platform::BlueOf(color);
}

bool HasDxfExtension(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == "dxf";
}

}  // namespace

// A file read and checked, not yet part of the image.
struct CVecImage::LoadedFile {
  std::uint8_t header[kHeaderBytes] = {};
  std::unique_ptr<std::uint8_t[]> body;  // body length + 1 bytes, the last one zero
  std::size_t bodyLength = 0;
  bool plain = false;  // the body is unscrambled already (a file just written)
};

int CVecImage::Load(const std::string& path) {
  platform::UniqueFd fd = platform::OpenForReading(path);
  if (!fd) return 0;
  return Load(fd.Get(), path);
}

int CVecImage::Load(int fd, const std::string& path) {
  LoadedFile file;
  struct stat info {};
  off_t position = lseek(fd, 0, SEEK_CUR);
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && position >= 0) {
    // A regular file: the body goes straight into its chunk buffer.
    auto length =
        static_cast<std::uint64_t>(info.st_size - std::min<off_t>(position, info.st_size));
    if (length < kHeaderBytes || length - kHeaderBytes >= kMaxBodyBytes) {
      ShowMessage(platform::IDS_ERROR_READING_INPUT);
      return 0;
    }
    file.bodyLength = static_cast<std::size_t>(length - kHeaderBytes);
    try {
      file.body.reset(new std::uint8_t[file.bodyLength + 1]);
    } catch (const std::bad_alloc&) {
      ShowMessage(platform::IDS_NOT_ENOUGH_MEMORY);
      return 0;
    }
    file.body[file.bodyLength] = 0;
    if (platform::ReadFull(fd, file.header, kHeaderBytes) != static_cast<long long>(kHeaderBytes) ||
        platform::ReadFull(fd, file.body.get(), file.bodyLength) !=
            static_cast<long long>(file.bodyLength)) {
      ShowMessage(platform::IDS_ERROR_READING_INPUT);
      return 0;
    }
    return Adopt(std::move(file), path);
  }
  // A pipe or other stream: read it whole first.
  std::vector<std::uint8_t> bytes;
  try {
    std::uint8_t block[65536];
    for (;;) {
      long long got = platform::ReadFull(fd, block, sizeof block);
      if (got < 0) {
        ShowMessage(platform::IDS_ERROR_READING_INPUT);
        return 0;
      }
      bytes.insert(bytes.end(), block, block + got);
      if (static_cast<std::size_t>(got) < sizeof block) break;
      if (bytes.size() > kMaxBodyBytes + kHeaderBytes) break;
    }
  } catch (const std::bad_alloc&) {
    ShowMessage(platform::IDS_NOT_ENOUGH_MEMORY);
    return 0;
  }
  return LoadBytes(bytes, path);
}

int CVecImage::LoadBytes(std::span<const std::uint8_t> bytes, const std::string& path) {
  if (bytes.size() < kHeaderBytes || bytes.size() - kHeaderBytes >= kMaxBodyBytes) {
    ShowMessage(platform::IDS_ERROR_READING_INPUT);
    return 0;
  }
  LoadedFile file;
  file.bodyLength = bytes.size() - kHeaderBytes;
  try {
    file.body.reset(new std::uint8_t[file.bodyLength + 1]);
  } catch (const std::bad_alloc&) {
    ShowMessage(platform::IDS_NOT_ENOUGH_MEMORY);
    return 0;
  }
  std::memcpy(file.header, bytes.data(), kHeaderBytes);
  std::memcpy(file.body.get(), bytes.data() + kHeaderBytes, file.bodyLength);
  file.body[file.bodyLength] = 0;
  return Adopt(std::move(file), path);
}

int CVecImage::Adopt(LoadedFile&& file, const std::string& path) {
  const std::uint8_t* header = file.header;
  int version = 0;
  if (std::memcmp(header, kMagic45, sizeof kMagic45) == 0) {
    version = 45;
  } else if (std::memcmp(header, kMagic41, sizeof kMagic41) == 0) {
    version = 41;
  }
  std::span<std::uint8_t> body(file.body.get(), file.bodyLength);
  if (version == 45 && !file.plain) vec::UnscrambleBody(body);
  // Records are trusted everywhere once loaded, so the body is checked here,
  // whole: every record must end inside it.
  if (!file.plain && !vec::IsWellFormedBody(body)) {
    ShowMessage(platform::IDS_ERROR_READING_INPUT);
    return 0;
  }
  if (!AllocateBuffers()) return 0;

  const std::uint8_t* fields = version ? header + 20 : header + 4;
  m_width = vec::ReadU16(fields);
  m_height = vec::ReadU16(fields + 2);
  std::uint16_t resolution = vec::ReadU16(fields + 4);
  m_resolution = resolution < 10 ? 300 : resolution;
  for (int i = 0; i < 4; ++i) m_colors[static_cast<std::size_t>(i)] = ColorAt(fields + 6 + 3 * i);
  std::copy(fields + 18, fields + 22, m_displayOptions.begin());
  if (version) {
    m_originX = vec::ReadI16(header + 42);
    m_originY = vec::ReadI16(header + 44);
  }
  m_ky = 2 * m_height - m_originY - 2;
  m_fileVersion = version;
  m_path = path;
  std::memcpy(m_work.data(), header, kHeaderBytes);

  m_chunkSize[0] = file.bodyLength + 1;
  m_chunkUsed[0] = static_cast<std::uint32_t>(file.bodyLength);
  m_chunks[0] = std::move(file.body);
  return 1;
}

std::vector<std::uint8_t> CVecImage::VecFileBytes() const {
  std::size_t bodyLength = PresentBodyLength();
  std::vector<std::uint8_t> file;
  try {
    file.resize(kHeaderBytes + bodyLength);
  } catch (const std::bad_alloc&) {
    return {};
  }
  BuildFile(file.data(), bodyLength, nullptr);
  return file;
}

std::size_t CVecImage::PresentBodyLength() const {
  std::size_t bodyLength = 0;
  ForEachPresent(
      [&](vec::RecordRef, const std::uint8_t*, std::size_t length) { bodyLength += length; });
  return bodyLength;
}

void CVecImage::BuildFile(std::uint8_t* file, std::size_t bodyLength,
                          std::uint8_t* plainBody) const {
  std::uint8_t* header = file;
  std::memset(header, 0, kHeaderBytes);
  std::memcpy(header, kMagic45, sizeof kMagic45);
  vec::WriteU16(header + 20, static_cast<std::uint16_t>(m_width));
  vec::WriteU16(header + 22, static_cast<std::uint16_t>(m_height));
  vec::WriteU16(header + 24, m_resolution);
  for (int i = 0; i < 4; ++i) PutColor(header + 26 + 3 * i, m_colors[static_cast<std::size_t>(i)]);
  std::copy(m_displayOptions.begin(), m_displayOptions.end(), header + 38);
  vec::WriteI16(header + 42, static_cast<std::int16_t>(m_originX));
  vec::WriteI16(header + 44, static_cast<std::int16_t>(m_originY));

  // Runs of consecutive present records are copied at once; the key stream
  // runs on across runs and chunks.
  vec::KeyStream keys(bodyLength);
  std::uint8_t* out = header + kHeaderBytes;
  std::uint8_t* plain = plainBody;
  for (unsigned chunk = 0; chunk <= m_lastChunk; ++chunk) {
    const std::uint8_t* data = m_chunks[chunk].get();
    std::uint32_t used = m_chunkUsed[chunk];
    std::uint32_t offset = 0;
    while (offset < used) {
      std::uint32_t runStart = offset;
      while (offset < used && !vec::IsDeleted(data + offset))
        offset += static_cast<std::uint32_t>(vec::RecordLength(data + offset));
      if (offset > runStart) {
        std::size_t runLength = offset - runStart;
        std::memcpy(out, data + runStart, runLength);
        if (plain) {
          std::memcpy(plain, data + runStart, runLength);
          plain += runLength;
        }
        keys.Scramble(std::span<std::uint8_t>(out, runLength));
        out += runLength;
      }
      while (offset < used && vec::IsDeleted(data + offset))
        offset += static_cast<std::uint32_t>(vec::RecordLength(data + offset));
    }
  }
  if (plain) *plain = 0;
}

bool CVecImage::WriteVecTo(int fd, LoadedFile* compacted) const {
  std::size_t bodyLength = PresentBodyLength();
  std::unique_ptr<std::uint8_t[]> file;
  try {
    file.reset(new std::uint8_t[kHeaderBytes + bodyLength]);
    if (compacted) {
      compacted->body.reset(new std::uint8_t[bodyLength + 1]);
      compacted->bodyLength = bodyLength;
      compacted->plain = true;
    }
  } catch (const std::bad_alloc&) {
    ShowMessage(platform::IDS_NOT_ENOUGH_MEMORY);
    return false;
  }
  BuildFile(file.get(), bodyLength, compacted ? compacted->body.get() : nullptr);
  if (!platform::WriteAll(fd, file.get(), kHeaderBytes + bodyLength)) {
    ShowMessage(platform::IDS_NO_DISK_SPACE);
    return false;
  }
  if (compacted) std::memcpy(compacted->header, file.get(), kHeaderBytes);
  return true;
}

int CVecImage::WriteVec(int fd) {
  if (!WriteVecTo(fd, nullptr)) return 0;
  m_modified = false;
  return 1;
}

int CVecImage::SaveToPath(const std::string& path) {
  std::string target = path;
  for (;;) {
    if (target.empty()) {
      platform::FileDialogRequest request;
      request.save = true;
      request.title = platform::LoadString(platform::IDS_SAVE_AS_TITLE);
      request.filter = platform::LoadString(platform::IDS_VEC_SAVE_FILTER);
      request.defaultExtension = "vec";
      request.initialName = m_path.empty() ? m_defaultName : m_path;
      request.flags = platform::kOverwritePrompt | platform::kPathMustExist;
      std::optional<std::string> chosen = platform::ShowFileDialog(request);
      if (!chosen) return 0;
      if (HasDxfExtension(*chosen)) {
        // An export, not a save: the image keeps its path and its modified flag.
        ExportDxf(*chosen);
        return 0;
      }
      target = *chosen;
    }
    // The new file is written beside the old one and renamed over it only
    // when complete, so a failed save leaves the previous file intact.
    platform::AtomicFileWriter writer;
    struct stat existing {};
    bool isFolder = stat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode);
    if (isFolder || !writer.Open(target)) {
      platform::Answer answer =
          platform::AfxMessageBox(platform::LoadString(platform::IDS_CANT_OPEN_FOR_SAVE),
                                  platform::Buttons::YesNo, platform::Icon::Question);
      if (answer != platform::Answer::Yes) return 0;
      target.clear();
      continue;
    }
    LoadedFile written;
    if (!WriteVecTo(writer.Fd(), &written)) return 0;
    if (!writer.Commit()) {
      ShowMessage(platform::IDS_NO_DISK_SPACE);
      return 0;
    }
    // The image becomes exactly the saved file, as if loaded from it:
    // deleted records go, chunk 0 is the written body, the journal empties.
    // It is taken from what was written rather than read back, which would
    // run the key stream a second time (half the speed of a save).
    return Adopt(std::move(written), target);
  }
}
