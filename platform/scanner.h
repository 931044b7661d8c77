// The scanner manager: the system's scanner library (SANE) loaded at run
// time only for the command that needs it, its sources listed and opened,
// 1-bit black-and-white or 8-bit gray negotiated, and one image transferred
// into memory in the system's pixel conventions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ScanSource {
  std::string name;  // what Open takes
  std::string vendor, model, type;
};

enum class ScanPixels { kBlackAndWhite, kGray };  // 1 bit, 8 bits

enum class ScanStatus {
  kDone,
  kSourceFailed,  // the source cannot be opened or set up
  kOffline,       // the device does not answer: switched off, unplugged, busy, no paper
  kUnsupported,   // neither black and white nor gray can be had
  kNoMemory,
  kTransferFailed,  // the transfer broke off
};

// One transferred image: rows from the top, 1 bit (MSB first, 0 black,
// padding white) or 8 bits (0 black … 255 white).
struct ScannedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitsPerPixel = 8;
  double dotsPerInch = 0.0;  // 0 when the source gives none
  std::vector<std::uint8_t> rows;
  std::size_t RowBytes() const { return (std::size_t{width} * bitsPerPixel + 7) / 8; }
};

class ScanDevice;

// The library, initialised for the life of this object (and mapped from the
// first Load on, see scanner.cpp). Tests point it elsewhere
// through SetScannerLibraryPath (default "libsane.so.1", found the usual way).
class ScannerLibrary {
 public:
  // nullptr when the library is missing, lacks its entry points or will not
  // initialise.
  static std::unique_ptr<ScannerLibrary> Load();
  ~ScannerLibrary();
  ScannerLibrary(const ScannerLibrary&) = delete;
  ScannerLibrary& operator=(const ScannerLibrary&) = delete;

  std::vector<ScanSource> Sources();
  // The named source, or the first one when `name` is empty; nullptr when
  // it cannot be opened (or there is none).
  std::unique_ptr<ScanDevice> Open(const std::string& name);

  struct Entries;

 private:
  ScannerLibrary() = default;
  void* m_handle = nullptr;
  std::unique_ptr<Entries> m_entries;
};

class ScanDevice {
 public:
  ~ScanDevice();
  ScanDevice(const ScanDevice&) = delete;
  ScanDevice& operator=(const ScanDevice&) = delete;

  // What the source offers of the two, in the order black and white, gray.
  std::vector<ScanPixels> Offered();
  // Sets the source to `pixels` (mode and depth). false when it refuses.
  bool Negotiate(ScanPixels pixels);
  // Scans one image into memory.
  ScanStatus Acquire(ScannedImage& image);

 private:
  friend class ScannerLibrary;
  ScanDevice(const ScannerLibrary::Entries& entries, void* handle)
      : m_entries(entries), m_handle(handle) {}
  int FindOption(const char* name) const;
  const ScannerLibrary::Entries& m_entries;
  void* m_handle;
};

// The library the next Load opens (tests: a path that does not exist).
void SetScannerLibraryPath(std::string path);

}  // namespace platform
