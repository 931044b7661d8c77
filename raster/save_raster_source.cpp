// Messages of failed raster writes, shared by the writers of every format.
#include "raster/save_raster_source.h"

#include "platform/messages.h"
#include "platform/string_table.h"

namespace raster {

// Turns the status in which a raster write ended into the text of a message box, and shows nothing
// for kDone. A file that cannot be created, a short write and a refusal by the codec library share
// one text, so the message alone does not tell them apart.
void ShowWriteFailure(RasterWriteStatus status) {
  switch (status) {
    case RasterWriteStatus::kDone:
      return;
    case RasterWriteStatus::kNoMemory:
      platform::AfxMessageBox(platform::LoadString(platform::IDS_NOT_ENOUGH_MEMORY));
      return;
    case RasterWriteStatus::kReadFailed:
      platform::AfxMessageBox(platform::LoadString(platform::IDS_ERROR_READING_INPUT));
      return;
    case RasterWriteStatus::kUnsupported:
      platform::AfxMessageBox(platform::LoadString(platform::IDS_RASTER_FORMAT_UNFIT));
      return;
    case RasterWriteStatus::kCannotCreate:
    case RasterWriteStatus::kWriteFailed:
    case RasterWriteStatus::kLibraryError:
      platform::AfxMessageBox(platform::LoadString(platform::IDS_NO_DISK_SPACE));
      return;
  }
}

}  // namespace raster
