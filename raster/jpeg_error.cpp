// The error manager's handlers.
#include "raster/jpeg_error.h"

namespace raster {
namespace {

JpegErrorManager* ManagerOf(j_common_ptr cinfo) {
  // `library` is the first member, so the library's pointer is ours.
  return reinterpret_cast<JpegErrorManager*>(cinfo->err);
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  JpegErrorManager* errors = ManagerOf(cinfo);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

void OutputMessage(j_common_ptr cinfo) {
  JpegErrorManager* errors = ManagerOf(cinfo);
  (*cinfo->err->format_message)(cinfo, errors->message);
}

void EmitMessage(j_common_ptr cinfo, int level) {
  // Level −1 is a warning (corrupt or truncated data); it is counted and
  // formatted, and decoding goes on.
  if (level < 0) {
    ++ManagerOf(cinfo)->warnings;
    OutputMessage(cinfo);
  }
}

}  // namespace

jpeg_error_mgr* UseJpegErrorManager(JpegErrorManager& errors) {
  jpeg_error_mgr* library = jpeg_std_error(&errors.library);
  library->error_exit = ErrorExit;
  library->output_message = OutputMessage;
  library->emit_message = EmitMessage;
  errors.message[0] = '\0';
  errors.warnings = 0;
  return library;
}

}  // namespace raster
