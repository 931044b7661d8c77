// The drawing module's entry point: the image Dc and PNG encoding over Qt Gui.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <new>

#include "platform/image_dc.h"
#include "platform/render_module.h"

namespace {

platform::Dc* OpenImageDc(platform::Bitmap* target) {
  return new (std::nothrow) platform::ImageDc(*target);
}

bool EncodePng(const platform::Bitmap* bitmap, std::vector<std::uint8_t>* out) {
  if (bitmap->Width() == 0 || bitmap->Height() == 0) return false;
  // QImage uses the bitmap's memory without copying it, so the bitmap must stay alive until save
  // returns. Rows follow each other without padding, four bytes a pixel.
  QImage image(reinterpret_cast<const uchar*>(bitmap->Data()), bitmap->Width(), bitmap->Height(),
               bitmap->Width() * 4, QImage::Format_RGB32);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return false;
  out->assign(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
              reinterpret_cast<const std::uint8_t*>(bytes.constData()) + bytes.size());
  return true;
}

// The initializers go by position and must follow the field order of RenderModule.
constexpr platform::RenderModule kModule{OpenImageDc, EncodePng};

}  // namespace

// C linkage keeps the exported name unmangled, as the loader looks it up by kRenderModuleEntry.
extern "C" const platform::RenderModule* LumoRenderModule() { return &kModule; }
