// The server item's extent, picture and clipboard data.
#include "app/srvr_item.h"

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <cstdio>

#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/image_dc.h"
#include "platform/messages.h"
#include "platform/string_table.h"
#include "vector/svg_export.h"

namespace app {
namespace {

constexpr unsigned kDefaultResolution = 300;

// Incremented before use, so the first name is Untitled1.vec; it is not reset during the process.
unsigned g_untitledVecCounter = 0;

// The OLE picture flag for the time of one drawing.
class PictureDrawing {
 public:
  // The earlier value is kept so that nested drawings restore it rather than simply clearing the
  // flag.
  PictureDrawing() : m_previous(CVecImage::OlePictureDrawing()) {
    CVecImage::SetOlePictureDrawing(true);
  }
  ~PictureDrawing() { CVecImage::SetOlePictureDrawing(m_previous); }
  PictureDrawing(const PictureDrawing&) = delete;
  PictureDrawing& operator=(const PictureDrawing&) = delete;

 private:
  bool m_previous;
};

QByteArray PngBytes(const platform::Bitmap& picture) {
  // This QImage borrows the bitmap's pixels without copying, so `picture` must outlive it. RGB32
  // ignores the fourth byte, which makes the PNG opaque.
  QImage image(reinterpret_cast<const uchar*>(picture.Data()), picture.Width(), picture.Height(),
               picture.Width() * 4, QImage::Format_RGB32);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

}  // namespace

HimetricSize CVecSrvrItem::OnGetExtent() const {
  const unsigned dpi = m_image.Resolution() == 0 ? kDefaultResolution : m_image.Resolution();
  // 3508 pixels at 300 dpi give 3508 · 2540 / 300 = 29701. The LL makes the product 64-bit; a
  // 32-bit int would overflow above 845466 pixels.
  return {static_cast<long>(m_image.Width() * 2540LL / dpi),
          static_cast<long>(m_image.Height() * 2540LL / dpi)};
}

platform::Bitmap CVecSrvrItem::OnDraw() const {
  // At least 1, so an empty image neither divides by zero below nor asks for an empty bitmap.
  const int width = std::max(1, m_image.Width()), height = std::max(1, m_image.Height());
  const double scale =
      std::min(1.0, static_cast<double>(kMaxPictureSide) / std::max(width, height));
  // An 8192 × 2048 image has scale 0.5 and becomes 4096 × 1024. For 100000 × 10 the height would
  // truncate to 0, so it is raised to 1.
  const int pictureWidth = std::max(1, static_cast<int>(width * scale));
  const int pictureHeight = std::max(1, static_cast<int>(height * scale));
  platform::Bitmap picture(pictureWidth, pictureHeight, platform::kWhite);
  {
    platform::ImageDc dc(picture);
    PictureDrawing flag;
    m_image.DrawAll(dc, 0, 0, scale, platform::Rect{0, 0, pictureWidth, pictureHeight});
  }
  return picture;
}

std::unique_ptr<QMimeData> CVecSrvrItem::MimeData() const {
  std::vector<std::uint8_t> vec = m_image.VecFileBytes();
  if (vec.empty()) return nullptr;
  auto data = std::make_unique<QMimeData>();
  // QByteArray copies the bytes, so the data does not depend on `vec` after the return.
  data->setData(kVecMimeType, QByteArray(reinterpret_cast<const char*>(vec.data()),
                                         static_cast<qsizetype>(vec.size())));
  data->setData("image/svg+xml", QByteArray::fromStdString(vec::SvgDocument(m_image)));
  data->setData("image/png", PngBytes(OnDraw()));
  return data;
}

bool HasVecData(const QMimeData& data) { return data.hasFormat(kVecMimeType); }

std::optional<std::string> VecFileFromMimeData(const QMimeData& data) {
  if (!HasVecData(data)) return std::nullopt;
  // `file` only views these bytes, so `bytes` must stay alive until the write below is done.
  const QByteArray bytes = data.data(kVecMimeType);
  const std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           static_cast<std::size_t>(bytes.size()));
  // Only a VEC image the reader accepts becomes a file to open.
  CVecImage check;
  if (check.LoadBytes(file, "") != 1) return std::nullopt;
  platform::EnsureTmpDir();
  std::optional<platform::TempFile> reserved =
      platform::TempFile::Create(platform::TmpDir(), [](unsigned) {
        char name[32];
        std::snprintf(name, sizeof name, "Untitled%u.vec", ++g_untitledVecCounter);
        return std::string(name);
      });
  // The descriptor is used only if a file was reserved; both failures share one message.
  if (!reserved || !platform::WriteAll(reserved->Fd(), file.data(), file.size())) {
    platform::AfxMessageBox(platform::LoadString(platform::IDS_NO_DISK_SPACE));
    return std::nullopt;
  }
  return reserved->Release();
}

int SaveEmbeddedCopy(const CVecImage& image, const std::string& path) {
  std::vector<std::uint8_t> vec = image.VecFileBytes();
  // Empty bytes mean the image could not be written out; testing them first leaves a previous file
  // at `path` untouched.
  if (vec.empty() || !platform::WriteFileAtomically(path, vec)) {
    platform::AfxMessageBox(platform::LoadString(platform::IDS_NO_DISK_SPACE));
    return 0;
  }
  return 1;
}

}  // namespace app
