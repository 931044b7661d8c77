// libjpeg's error manager for our readers and writers: a fatal error returns
// to the call that started the library work (through longjmp) instead of
// ending the process, and messages are only formatted, never printed.
#pragma once

#include <csetjmp>
#include <cstdio>

#include "jpeglib.h"

namespace raster {

struct JpegErrorManager {
  jpeg_error_mgr library;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  int warnings;
};

// Installs the manager into `errors` and returns the pointer for cinfo->err.
jpeg_error_mgr* UseJpegErrorManager(JpegErrorManager& errors);

// Runs `body` (calls into libjpeg); false when the library hit a fatal error.
// `body` must hold no objects with destructors: the error unwinds its frame
// with longjmp.
template <typename Body>
bool JpegGuarded(JpegErrorManager& errors, Body&& body) {
  if (setjmp(errors.jump) != 0) return false;
  body();
  return true;
}

}  // namespace raster
