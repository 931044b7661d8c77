// CVecSrvrItem: the drawing as another program embeds or pastes it. Its
// extent in 0.01 mm, its picture (the VEC image alone, drawn to scale), and
// the clipboard and drag data built from them: the VEC file bytes under a
// MIME type of our own, an SVG and a PNG of the picture. The reverse turns
// pasted or dropped VEC bytes into a file that opens as a new document.
#pragma once

#include <QMimeData>
#include <memory>
#include <optional>
#include <string>

#include "platform/bitmap.h"
#include "vector/vec_image.h"

namespace app {

// The VEC file's MIME type on the clipboard and in drag and drop.
inline constexpr const char* kVecMimeType = "application/x-lumo-vec";

// A size in 0.01 mm.
struct HimetricSize {
  long cx = 0;
  long cy = 0;
  friend bool operator==(const HimetricSize&, const HimetricSize&) = default;
};

// The largest side of the picture put on the clipboard, in pixels: a 300 dpi
// A0 drawing drawn one to one would make a PNG of 140 million pixels that no
// program asked for; larger drawings are drawn reduced to this side.
inline constexpr int kMaxPictureSide = 4096;

class CVecSrvrItem {
 public:
  // The image must outlive the item.
  explicit CVecSrvrItem(CVecImage& image) : m_image(image) {}

  // (W / dpi · 2540, H / dpi · 2540) truncated. An image that records no
  // resolution (0) counts as 300 dpi, the resolution every new image gets.
  HimetricSize OnGetExtent() const;

  // The VEC image alone (no raster) drawn on white at origin (0, 0) and scale
  // 1 with the clip rectangle of the image's size, arcs and circles with the
  // drawing surface's own primitives; reduced to kMaxPictureSide when larger.
  platform::Bitmap OnDraw() const;

  // The data that Copy puts on the clipboard and a drag offers: the VEC file
  // (kVecMimeType), the SVG of the drawing (image/svg+xml) and the picture
  // (image/png). Null when the image cannot be written out (out of memory).
  std::unique_ptr<QMimeData> MimeData() const;

 private:
  CVecImage& m_image;
};

// Whether pasted or dropped data carries a VEC image.
bool HasVecData(const QMimeData& data);

// Paste and drop: the VEC bytes of `data` checked by loading them and written
// as a new "Untitled%d.vec" in the temporary directory, whose path the caller
// opens as a new document. nullopt when there are none, they are not a VEC
// image ("Error while reading input file") or cannot be written ("Not enough
// disk space for output").
std::optional<std::string> VecFileFromMimeData(const QMimeData& data);

// The embedded-object menu's Update and Save Copy As: the drawing written as
// a VEC file at `path` as it stands (no reload, the image unchanged),
// replacing a previous file only when complete. 1 written, 0 not ("Not
// enough disk space for output").
int SaveEmbeddedCopy(const CVecImage& image, const std::string& path);

}  // namespace app
