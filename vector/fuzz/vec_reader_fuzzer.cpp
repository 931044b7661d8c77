// Fuzz target of the VEC file reader: any bytes either load or are refused
// with a message; what loads must count, draw, export, edit, save and load
// again without reading outside its records, and keep every invariant.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/bitmap.h"
#include "platform/image_dc.h"
#include "platform/messages.h"
#include "platform/recording_dc.h"
#include "vector/svg_export.h"
#include "vector/vec_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::ScriptedResponder quiet;
  CVecImage image;
  if (!image.LoadBytes(std::span<const std::uint8_t>(data, size), "fuzz.vec")) return 0;
  if (!CheckVecInvariants(image).empty()) std::abort();
  image.CountObjects();
  vec::SvgDocument(image);
  vec::SvgDocument(image, {.region = std::nullopt, .scale = 1, .style = vec::SvgStyle::View});
  platform::RecordingDc dc;
  // Three times: the second drawing is kept, the third made from it.
  for (int repeat = 0; repeat < 3; ++repeat) image.DrawAll(dc, 0, 0, 0.25, {0, 0, 400, 300});
  // Into pixels: fitted, and zoomed in about the middle (wide pens), both
  // ways of filling.
  platform::Bitmap bitmap(160, 120);
  for (double scale : {0.05, 3.0}) {
    for (int pass = 0; pass < 2; ++pass) {
      platform::ImageDc pixels(bitmap);
      int origin = scale > 1 ? -static_cast<int>(image.Width() * scale / 2) : 0;
      image.DrawAll(pixels, origin, origin, scale, {0, 0, 160, 120});
      image.ToggleOption(CVecImage::kFillLines);
    }
  }

  // Replace the first present record by a copy of itself, then undo.
  vec::RecordRef first = vec::kNoRecord;
  std::vector<std::uint8_t> copy;
  image.ForEachPresent([&](vec::RecordRef ref, const std::uint8_t* record, std::size_t length) {
    first = ref;
    copy.assign(record, record + length);
    return false;
  });
  if (first != vec::kNoRecord && copy.size() <= CVecImage::kMaxChunkUsed &&
      image.BeginEdit(1, 1, copy.size())) {
    image.AppendRecord(copy);
    image.MarkReplaced(first);
    image.EndEdit();
    image.Undo();
    image.Redo();
    if (!CheckVecInvariants(image).empty()) std::abort();
  }

  // What is written loads back with the same records.
  std::vector<std::uint8_t> written = image.VecFileBytes();
  CVecImage reread;
  if (!reread.LoadBytes(written, "")) std::abort();
  if (reread.VecFileBytes() != written) std::abort();
  return 0;
}
