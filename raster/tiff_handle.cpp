// libtiff over our descriptors: client procedures and per-file diagnostics.
#include "raster/tiff_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "platform/files.h"

// Per-file handlers and allocation limits came with libtiff 4.5.
#if defined(TIFFLIB_AT_LEAST)
#if TIFFLIB_AT_LEAST(4, 5, 0)
#define LUMO_TIFF_PER_FILE_HANDLERS 1
#endif
#endif

#ifndef LUMO_TIFF_PER_FILE_HANDLERS
#include <mutex>
#include <set>
#endif

namespace raster {
namespace {

// Lets libtiff read and write through a descriptor that the caller owns. The TiffHandle itself
// travels as client data, so the callbacks find the descriptor through it and record write
// failures and error texts on it. Open closes whatever was open, resets the diagnostics and opens
// again; Close flushes, closes and reports whether the writes went through. Without per-file
// handlers, a locked set of live handles decides whether a global message belongs to one of them.
TiffHandle* HandleOf(thandle_t data) { return static_cast<TiffHandle*>(data); }

tmsize_t ReadProc(thandle_t data, void* buffer, tmsize_t size) {
  // Returns before the cast below, which would turn a negative size into a huge one.
  if (size <= 0) return 0;
  long long got = platform::ReadFull(HandleOf(data)->Fd(), buffer, static_cast<std::size_t>(size));
  return static_cast<tmsize_t>(got);
}

tmsize_t WriteProc(thandle_t data, void* buffer, tmsize_t size) {
  if (size <= 0) return 0;
  TiffHandle* handle = HandleOf(data);
  if (!platform::WriteAll(handle->Fd(), buffer, static_cast<std::size_t>(size))) {
    // The flag stays set until the next Open, so Close fails even if its own flush succeeds.
    handle->NoteWriteFailure();
    return -1;
  }
  return size;
}

toff_t SeekProc(thandle_t data, toff_t offset, int whence) {
  off_t result = lseek(HandleOf(data)->Fd(), static_cast<off_t>(offset), whence);
  return result < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(result);
}

int CloseProc(thandle_t) { return 0; }  // the descriptor belongs to the caller

toff_t SizeProc(thandle_t data) {
  struct stat info {};
  if (fstat(HandleOf(data)->Fd(), &info) != 0) return 0;
  return static_cast<toff_t>(info.st_size);
}

// 0 tells libtiff that mapping is not available, so it reads through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

std::string Format(const char* module, const char* format, va_list args) {
  char text[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // Cuts a longer message to 511 characters plus the terminator; the module prefix is added later
  // and does not count.
  std::vsnprintf(text, sizeof text, format, args);
#pragma GCC diagnostic pop
  return module ? std::string(module) + ": " + text : std::string(text);
}

#ifdef LUMO_TIFF_PER_FILE_HANDLERS

int ErrorHandler(TIFF*, void* data, const char* module, const char* format, va_list args) {
  HandleOf(data)->NoteError(Format(module, format, args));
  return 1;  // handled: libtiff's global handler (stderr) is not called
}

// Warnings of damaged but readable files are the file's business, not the user's.
int WarningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* OpenWithHandlers(TiffHandle* handle, const std::string& name, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kTiffMaxSingleAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options, ErrorHandler, handle);
  TIFFOpenOptionsSetWarningHandlerExtR(options, WarningHandler, handle);
  TIFF* tiff = TIFFClientOpenExt(name.c_str(), mode, handle, ReadProc, WriteProc, SeekProc,
                                 CloseProc, SizeProc, MapProc, UnmapProc, options);
  // libtiff has taken over the settings by now, so the options can go while the handlers stay in
  // use.
  TIFFOpenOptionsFree(options);
  return tiff;
}

void Unregister(TiffHandle*) {}

#else

// Without per-file handlers the process-wide ones route each message to the
// handle it belongs to (the client data of our handles is the TiffHandle).
std::mutex& LiveMutex() {
  static std::mutex mutex;
  return mutex;
}
std::set<TiffHandle*>& Live() {
  static std::set<TiffHandle*> live;
  return live;
}

void GlobalError(thandle_t data, const char* module, const char* format, va_list args) {
  std::lock_guard lock(LiveMutex());
  auto* handle = static_cast<TiffHandle*>(data);
  // The pointer is only compared until the set confirms it, because a TIFF opened elsewhere in the
  // process may carry other client data.
  if (Live().count(handle)) handle->NoteError(Format(module, format, args));
}
void GlobalWarning(thandle_t, const char*, const char*, va_list) {}

TIFF* OpenWithHandlers(TiffHandle* handle, const std::string& name, const char* mode) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    // libtiff calls the plain handlers besides the extended ones, and the default plain ones print
    // to stderr.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandlerExt(GlobalError);
    TIFFSetWarningHandlerExt(GlobalWarning);
  });
  {
    std::lock_guard lock(LiveMutex());
    // Registered before the open, which can already report errors.
    Live().insert(handle);
  }
  return TIFFClientOpen(name.c_str(), mode, handle, ReadProc, WriteProc, SeekProc, CloseProc,
                        SizeProc, MapProc, UnmapProc);
}

void Unregister(TiffHandle* handle) {
  std::lock_guard lock(LiveMutex());
  Live().erase(handle);
}

#endif

}  // namespace

TiffHandle::~TiffHandle() {
  if (m_tiff) TIFFClose(m_tiff);
  // Needed even without a TIFF: a failed open leaves the handle registered, and Close returns
  // early then.
  Unregister(this);
}

void TiffHandle::NoteError(const std::string& text) {
  // An empty message is stored as "error", because HadError goes by the text being non-empty.
  if (m_firstError.empty()) m_firstError = text.empty() ? std::string("error") : text;
}

bool TiffHandle::Open(int fd, const std::string& name, const char* mode) {
  // Must come before m_fd changes, since flushing the previous file still writes through the old
  // descriptor.
  Close();
  m_fd = fd;
  m_writeFailed = false;
  m_firstError.clear();
  // "m": never map the file; a mapped file that shrinks under us would fault.
  std::string fullMode = std::string(mode) + "m";
  m_tiff = OpenWithHandlers(this, name, fullMode.c_str());
  return m_tiff != nullptr;
}

bool TiffHandle::Close() {
  if (!m_tiff) return !m_writeFailed;
  bool flushed = true;
  // TIFFClose returns no result, so flushing separately is what shows a failure.
  if (TIFFGetMode(m_tiff) != O_RDONLY) flushed = TIFFFlush(m_tiff) == 1;
  TIFFClose(m_tiff);
  m_tiff = nullptr;
  Unregister(this);
  return flushed && !m_writeFailed;
}

}  // namespace raster
