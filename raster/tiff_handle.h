// A libtiff handle over a file descriptor of ours, with its own error and
// warning handlers and an allocation limit, so that one file's diagnostics
// never reach another file or the terminal, and writes go through the
// platform's write path (where tests can make them fail).
#pragma once

#include <string>

#include "tiffio.h"

namespace raster {

class TiffHandle {
 public:
  TiffHandle() = default;
  ~TiffHandle();
  TiffHandle(const TiffHandle&) = delete;
  TiffHandle& operator=(const TiffHandle&) = delete;

  // Opens libtiff over `fd` (not owned; it must outlive the handle) with
  // mode "r" or "w"; memory mapping stays off, so the file is only read where
  // asked. `name` appears in libtiff's messages. false when libtiff refuses.
  bool Open(int fd, const std::string& name, const char* mode);
  // Flushes (when writing) and closes; false when a write failed at any time.
  bool Close();

  TIFF* Get() const { return m_tiff; }
  int Fd() const { return m_fd; }

  // The first error libtiff reported for this file, empty when none.
  const std::string& FirstError() const { return m_firstError; }
  bool HadError() const { return !m_firstError.empty(); }
  bool WriteFailed() const { return m_writeFailed; }

  // Called by the client procedures and handlers (C callbacks).
  void NoteError(const std::string& text);
  void NoteWriteFailure() { m_writeFailed = true; }

 private:
  TIFF* m_tiff = nullptr;
  int m_fd = -1;
  bool m_writeFailed = false;
  std::string m_firstError;
};

// The largest single allocation libtiff may make for one file. Far above what
// a valid file of the accepted sizes needs (a raw strip of a full A0 sheet),
// far below what a hostile strip size could ask for.
inline constexpr tmsize_t kTiffMaxSingleAllocation = 256 * 1024 * 1024;

}  // namespace raster
