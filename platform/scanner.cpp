// The scanner manager over SANE, opened with dlopen: only the few entry points
// and types of the SANE 1 interface that the system uses are declared here.
#include "platform/scanner.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

namespace platform {
namespace {

// --- The SANE 1 interface, as its standard defines it ---
using SaneWord = int;
using SaneStatus = int;
using SaneHandle = void*;
constexpr SaneStatus kSaneGood = 0;
constexpr SaneStatus kSaneDeviceBusy = 3;
constexpr SaneStatus kSaneEof = 5;
constexpr SaneStatus kSaneJammed = 6;
constexpr SaneStatus kSaneNoDocs = 7;
constexpr SaneStatus kSaneCoverOpen = 8;
constexpr SaneStatus kSaneIoError = 9;
constexpr SaneStatus kSaneNoMem = 10;
constexpr int kSaneTypeInt = 1;
constexpr int kSaneTypeFixed = 2;
constexpr int kSaneTypeString = 3;
constexpr int kSaneConstraintWordList = 2;
constexpr int kSaneConstraintStringList = 3;
constexpr int kSaneActionGet = 0;
constexpr int kSaneActionSet = 1;
constexpr int kSaneFrameGray = 0;

// This and the structs below are read or filled across the library boundary, so the order and
// types of their fields are a binary contract. A field added, dropped or moved here would make the
// code read the wrong bytes.
struct SaneDevice {
  const char* name;
  const char* vendor;
  const char* model;
  const char* type;
};
struct SaneRange {
  SaneWord min, max, quant;
};
// constraintType says which member of the union is valid, so it has to be tested before the union
// is read. A string list ends with a null pointer, while a word list holds its count in element 0.
struct SaneOptionDescriptor {
  const char* name;
  const char* title;
  const char* desc;
  int type;
  int unit;
  SaneWord size;
  SaneWord cap;
  int constraintType;
  union {
    const char* const* stringList;
    const SaneWord* wordList;
    const SaneRange* range;
  } constraint;
};
struct SaneParameters {
  int format;
  SaneWord lastFrame;
  // May be larger than the pixels need, because a backend can pad its lines. Acquire steps through
  // the data by this value and not by the width.
  SaneWord bytesPerLine;
  SaneWord pixelsPerLine;
  // Not positive when the source does not know its height in advance.
  SaneWord lines;
  SaneWord depth;
};

std::string& LibraryPath() {
  static std::string path = "libsane.so.1";
  return path;
}

// Statuses that say the device is not there to scan, rather than that the
// scan went wrong.
bool MeansOffline(SaneStatus status) {
  // Acquire asks this when the start fails, and again when a read fails before the first byte has
  // arrived.
  return status == kSaneDeviceBusy || status == kSaneJammed || status == kSaneNoDocs ||
         status == kSaneCoverOpen || status == kSaneIoError;
}

// Mode names of the backends for the two kinds of pixels.
bool IsLineArtMode(const char* name) {
  return std::strcmp(name, "Lineart") == 0 || std::strcmp(name, "Binary") == 0 ||
         std::strcmp(name, "Halftone") == 0;
}

}  // namespace

// Load fills this table completely or gives no library at all, so the other methods call through
// it without null checks. Each signature must match the library's function, as dlsym checks no
// types.
struct ScannerLibrary::Entries {
  SaneStatus (*init)(SaneWord*, void*);
  void (*exit)();
  SaneStatus (*getDevices)(const SaneDevice***, SaneWord);
  SaneStatus (*open)(const char*, SaneHandle*);
  void (*close)(SaneHandle);
  const SaneOptionDescriptor* (*getOptionDescriptor)(SaneHandle, SaneWord);
  SaneStatus (*controlOption)(SaneHandle, SaneWord, int, void*, SaneWord*);
  SaneStatus (*getParameters)(SaneHandle, SaneParameters*);
  SaneStatus (*start)(SaneHandle);
  SaneStatus (*read)(SaneHandle, unsigned char*, SaneWord, SaneWord*);
  void (*cancel)(SaneHandle);
};

void SetScannerLibraryPath(std::string path) { LibraryPath() = std::move(path); }

// The library's mapping, once made, stays for the process: sane_init and
// sane_exit bound its state to one command, but its backends keep allocations
// that an unload and a reload would leak again each time.
void* MappedLibrary(const std::string& path) {
  static std::map<std::string, void*> mapped;
  auto it = mapped.find(path);
  if (it != mapped.end()) return it->second;
  // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a scan. RTLD_LOCAL
  // keeps the library's symbols out of the lookups of libraries loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // A failure is not remembered, so the next Load tries the path again.
  if (handle) mapped.emplace(path, handle);
  return handle;
}

std::unique_ptr<ScannerLibrary> ScannerLibrary::Load() {
  void* handle = MappedLibrary(LibraryPath());
  if (!handle) return nullptr;
  auto entries = std::make_unique<Entries>();
  bool complete = true;
  // One missing symbol makes `complete` false for good, whatever the later calls find.
  // decltype(entry) is a reference type, which has to be stripped before the address can be cast
  // to the function pointer.
  auto take = [&](auto& entry, const char* symbol) {
    void* address = dlsym(handle, symbol);
    complete = complete && address != nullptr;
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(address);
  };
  take(entries->init, "sane_init");
  take(entries->exit, "sane_exit");
  take(entries->getDevices, "sane_get_devices");
  take(entries->open, "sane_open");
  take(entries->close, "sane_close");
  take(entries->getOptionDescriptor, "sane_get_option_descriptor");
  take(entries->controlOption, "sane_control_option");
  take(entries->getParameters, "sane_get_parameters");
  take(entries->start, "sane_start");
  take(entries->read, "sane_read");
  take(entries->cancel, "sane_cancel");
  SaneWord version = 0;
  // The order of the test matters: sane_init is called only when the whole table is filled. When
  // it fails, no ScannerLibrary exists yet, so sane_exit is not called for it.
  if (!complete || entries->init(&version, nullptr) != kSaneGood) return nullptr;
  // The constructor is private, which keeps std::make_unique from reaching it.
  std::unique_ptr<ScannerLibrary> library(new ScannerLibrary);
  library->m_handle = handle;
  library->m_entries = std::move(entries);
  return library;
}

// Pairs with the sane_init in Load. Devices opened from this object must be destroyed first, since
// their destructors still call the library through m_entries.
ScannerLibrary::~ScannerLibrary() {
  if (m_entries) m_entries->exit();
}

std::vector<ScanSource> ScannerLibrary::Sources() {
  std::vector<ScanSource> sources;
  const SaneDevice** list = nullptr;
  // The 0 asks for network devices as well as local ones. A failed query gives the same empty list
  // as having no source. The array belongs to the library, so its texts are copied into strings.
  if (m_entries->getDevices(&list, 0) != kSaneGood || !list) return sources;
  auto text = [](const char* s) { return std::string(s ? s : ""); };
  for (; *list; ++list)
    sources.push_back(
        {text((*list)->name), text((*list)->vendor), text((*list)->model), text((*list)->type)});
  return sources;
}

std::unique_ptr<ScanDevice> ScannerLibrary::Open(const std::string& name) {
  std::string device = name;
  if (device.empty()) {
    std::vector<ScanSource> sources = Sources();
    if (sources.empty()) return nullptr;
    device = sources.front().name;
  }
  SaneHandle handle = nullptr;
  if (m_entries->open(device.c_str(), &handle) != kSaneGood || !handle) return nullptr;
  // The device keeps a reference to this object's entry table, so the library must outlive it.
  return std::unique_ptr<ScanDevice>(new ScanDevice(*m_entries, handle));
}

ScanDevice::~ScanDevice() {
  // Cancel comes first because the handle is no longer valid after the close. It ends a scan that
  // Acquire left early.
  m_entries.cancel(m_handle);
  m_entries.close(m_handle);
}

int ScanDevice::FindOption(const char* name) const {
  // Option 0 holds the number of options in SANE, so the search starts at 1 and ends at the first
  // index without a descriptor. A hit is therefore above 0, which is what callers test. Options
  // without a name are passed over.
  for (SaneWord i = 1;; ++i) {
    const SaneOptionDescriptor* option = m_entries.getOptionDescriptor(m_handle, i);
    if (!option) return -1;
    if (option->name && std::strcmp(option->name, name) == 0) return i;
  }
}

std::vector<ScanPixels> ScanDevice::Offered() {
  bool lineArt = false, gray = false, oneBit = false, eightBits = false;
  if (int mode = FindOption("mode"); mode > 0) {
    const SaneOptionDescriptor* option = m_entries.getOptionDescriptor(m_handle, mode);
    if (option->type == kSaneTypeString && option->constraintType == kSaneConstraintStringList)
      for (const char* const* s = option->constraint.stringList; *s; ++s) {
        lineArt |= IsLineArtMode(*s);
        gray |= std::strcmp(*s, "Gray") == 0;
      }
  }
  if (int depth = FindOption("depth"); depth > 0) {
    const SaneOptionDescriptor* option = m_entries.getOptionDescriptor(m_handle, depth);
    if (option->type == kSaneTypeInt && option->constraintType == kSaneConstraintWordList)
      for (SaneWord i = 1; i <= option->constraint.wordList[0]; ++i) {
        oneBit |= option->constraint.wordList[i] == 1;
        eightBits |= option->constraint.wordList[i] == 8;
      }
  } else {
    eightBits = gray;  // a gray mode without a depth option is 8 bits
  }
  std::vector<ScanPixels> offered;
  // Black and white: a line-art mode, or gray at one bit.
  if (lineArt || (gray && oneBit)) offered.push_back(ScanPixels::kBlackAndWhite);
  if (gray && eightBits) offered.push_back(ScanPixels::kGray);
  return offered;
}

// Sets the mode before the depth, because the mode decides whether the depth option is active. A
// source without a mode option is refused.
bool ScanDevice::Negotiate(ScanPixels pixels) {
  const int mode = FindOption("mode");
  if (mode <= 0) return false;
  const SaneOptionDescriptor* option = m_entries.getOptionDescriptor(m_handle, mode);
  std::string chosen = "Gray";
  int depth = 8;
  if (pixels == ScanPixels::kBlackAndWhite) {
    depth = 1;
    // When no line-art name is in the list, "Gray" stays chosen with a depth of 1, the other way
    // to black and white that Offered accepts.
    for (const char* const* s = option->constraint.stringList; *s; ++s)
      if (IsLineArtMode(*s)) chosen = *s;
  }
  // The backend may use option->size bytes of this buffer, so it is sized from the option and not
  // from the name. The spare zero byte keeps the text terminated: with size 8 the buffer has 9
  // bytes and strncpy writes at most 8.
  std::vector<char> value(static_cast<std::size_t>(std::max<SaneWord>(option->size, 1) + 1), 0);
  std::strncpy(value.data(), chosen.c_str(), value.size() - 1);
  SaneWord info = 0;
  if (m_entries.controlOption(m_handle, mode, kSaneActionSet, value.data(), &info) != kSaneGood)
    return false;
  if (int depthOption = FindOption("depth"); depthOption > 0) {
    const SaneOptionDescriptor* d = m_entries.getOptionDescriptor(m_handle, depthOption);
    // Inactive in a line-art mode, which is one bit by itself.
    SaneWord word = depth;
    if (d->type == kSaneTypeInt &&
        m_entries.controlOption(m_handle, depthOption, kSaneActionSet, &word, &info) != kSaneGood &&
        chosen == "Gray")
      return false;
  }
  return true;
}

// Starts the scan, checks its format, gathers the bytes until the end of the data and then repacks
// them into rows. Width, depth and resolution are stored on the way, so `image` is complete only
// when the result is kDone.
ScanStatus ScanDevice::Acquire(ScannedImage& image) {
  SaneStatus status = m_entries.start(m_handle);
  if (status != kSaneGood)
    return MeansOffline(status) ? ScanStatus::kOffline : ScanStatus::kTransferFailed;
  SaneParameters parameters{};
  // Asked after the start, since SANE guarantees exact values only from then on.
  if (m_entries.getParameters(m_handle, &parameters) != kSaneGood ||
      parameters.format != kSaneFrameGray || (parameters.depth != 1 && parameters.depth != 8) ||
      parameters.pixelsPerLine <= 0 || parameters.bytesPerLine <= 0)
    return ScanStatus::kUnsupported;
  image.width = static_cast<std::uint32_t>(parameters.pixelsPerLine);
  image.bitsPerPixel = parameters.depth;
  const auto lineBytes = static_cast<std::size_t>(parameters.bytesPerLine);
  // RowBytes depends on the width and depth stored just above. A 1-bit line of 2550 pixels needs
  // (2550 + 7) / 8 = 319 bytes; a shorter source line would make the row copy below read past its
  // line.
  if (lineBytes < image.RowBytes()) return ScanStatus::kUnsupported;
  image.dotsPerInch = 0.0;
  if (int resolution = FindOption("resolution"); resolution > 0) {
    const SaneOptionDescriptor* option = m_entries.getOptionDescriptor(m_handle, resolution);
    SaneWord value = 0;
    // A fixed-point option counts in 1/65536: 300 dpi arrives as 19660800. If the query fails, the
    // resolution stays 0.
    if (m_entries.controlOption(m_handle, resolution, kSaneActionGet, &value, nullptr) == kSaneGood)
      image.dotsPerInch = option->type == kSaneTypeFixed ? value / 65536.0 : value;
  }
  // Memory transfer: blocks of whatever size the source gives, gathered into
  // lines; a source that does not know its height (a hand scanner) reads to
  // its end.
  try {
    std::vector<std::uint8_t> data;
    if (parameters.lines > 0) data.reserve(lineBytes * static_cast<std::size_t>(parameters.lines));
    std::vector<unsigned char> block(32768);
    for (;;) {
      SaneWord got = 0;
      status = m_entries.read(m_handle, block.data(), static_cast<SaneWord>(block.size()), &got);
      // The end of the data is reported as a status and is the normal way out of the loop.
      if (status == kSaneEof) break;
      if (status == kSaneNoMem) return ScanStatus::kNoMemory;
      // Once some bytes have arrived the device was evidently there, so the same status then
      // counts as a broken transfer.
      if (status != kSaneGood)
        return data.empty() && MeansOffline(status) ? ScanStatus::kOffline
                                                    : ScanStatus::kTransferFailed;
      // The clamp keeps the range inside the block whatever count the library reports.
      data.insert(data.end(), block.begin(), block.begin() + std::clamp<SaneWord>(got, 0, 32768));
    }
    // The division drops an incomplete last line: 64100 bytes at 320 a line give 200 lines. Lines
    // beyond the announced height are dropped next.
    std::size_t lines = data.size() / lineBytes;
    if (parameters.lines > 0) lines = std::min(lines, static_cast<std::size_t>(parameters.lines));
    if (lines == 0) return ScanStatus::kTransferFailed;
    image.height = static_cast<std::uint32_t>(lines);
    image.rows.assign(lines * image.RowBytes(), 0);
    for (std::size_t y = 0; y < lines; ++y) {
      // The two strides differ: the source advances by its padded line, the image by RowBytes.
      const std::uint8_t* in = data.data() + y * lineBytes;
      std::uint8_t* out = image.rows.data() + y * image.RowBytes();
      std::copy(in, in + image.RowBytes(), out);
      if (image.bitsPerPixel == 1) {
        // The scanner's bit 1 is black; the system's is white.
        for (std::size_t b = 0; b < image.RowBytes(); ++b)
          out[b] = static_cast<std::uint8_t>(~out[b]);
        // Inverting has also flipped the padding bits, so they are set to white here. For a width
        // of 2550 the tail is 6, and 0xFF >> 6 = 3 sets the last two bits.
        if (const auto tail = image.width % 8; tail != 0)
          out[image.RowBytes() - 1] |= static_cast<std::uint8_t>(0xFFu >> tail);
      }
    }
    return ScanStatus::kDone;
  } catch (const std::bad_alloc&) {
    return ScanStatus::kNoMemory;
  }
}

}  // namespace platform
