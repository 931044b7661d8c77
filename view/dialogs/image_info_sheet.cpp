// The Image Info sheet and its pages.
#include "view/dialogs/image_info_sheet.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "raster/tiff_image.h"
#include "vector/vec_image.h"
#include "view/dialogs/dialog_support.h"

namespace {

// Turns a raster and a vector image into display strings and lays them out as labelled rows on two
// tabs. RasterInfoTextsOf and VectorInfoTextsOf read and format without creating widgets; the page
// constructors pass the strings on to AddRows, which makes the labels. The sheet does this once,
// in its constructor, so it shows a snapshot and keeps no pointer to either image.
constexpr std::size_t kLongestPath = 25;
// With the three dots this makes 25 characters, the same length as the longest path left whole;
// change the two constants together.
constexpr std::size_t kPathTail = 22;

// rnd(bytes / 1024) as "%d K".
std::string Kilobytes(double bytes) {
  // Halves round up: 1536 bytes are 1.5 and give "2 K", while anything under 512 bytes gives "0
  // K".
  return std::to_string(static_cast<long long>(std::floor(bytes / 1024.0 + 0.5))) + " K";
}

std::string Pixels(unsigned value) { return std::to_string(value) + " Pixels"; }

std::string FormatText(const raster::CRasterImage& image) {
  switch (image.Kind()) {
    case raster::kRlcRaster:
      return "RLC format (Run length encoding)";
    case raster::kPcxRaster:
      return "PCX format";
    case raster::kTiffRaster:
      // An image that reports the TIFF kind but is not a CTiffImage makes the cast null and gets
      // the general text below.
      if (auto* tiff = dynamic_cast<const raster::CTiffImage*>(&image)) {
        return tiff->CompressionDescription();
      }
      return "TIFF format";
    case raster::kJpegRaster:
      return "JPEG format";
    default:
      // A kind not listed gives an empty text; its row still appears, with nothing beside the
      // label.
      return {};
  }
}

std::string ResolutionText(const raster::CRasterImage& image) {
  switch (image.Kind()) {
    case raster::kRlcRaster:
      return "N/A";
    case raster::kPcxRaster:
      // The cast drops the fraction, so 150.7 would show as 150; the default branch keeps two
      // decimals.
      return std::to_string(static_cast<unsigned>(image.Resolution())) + " Pixels/inch";
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "%.2f Pixels/inch", image.Resolution());
      return text;
    }
  }
}

using Rows = std::initializer_list<std::pair<const char*, const std::string*>>;

// The rows hold pointers, so building the list copies no strings. They need to live only during
// this call, since the labels keep their own text. Call it once per page: the form layout installs
// itself on the page, and a widget takes only one layout.
void AddRows(QWidget& page, Rows rows) {
  auto* form = new QFormLayout(&page);
  for (const auto& [label, text] : rows) {
    auto* value = new QLabel(QString::fromStdString(*text), &page);
    // The object name is the label without colons and spaces, so "File size:" gives "Filesize".
    // Rewording a label therefore renames its control for whoever looks it up.
    value->setObjectName(
        QString::fromUtf8(label).remove(QLatin1Char(':')).remove(QLatin1Char(' ')));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QString::fromUtf8(label), value);
  }
}

}  // namespace

std::string ShortenedPath(const std::string& path) {
  // 25 characters pass unchanged; 26 become three dots and the last 22, which keeps the file
  // name's end in view.
  if (path.size() <= kLongestPath) return path;
  return "..." + path.substr(path.size() - kPathTail);
}

RasterInfoTexts RasterInfoTextsOf(const raster::CRasterImage* image) {
  RasterInfoTexts texts;
  // Without a raster only the type is set; the other texts stay empty and the page shows blank
  // values.
  if (!image) {
    texts.type = "No raster image";
    return texts;
  }
  const int bpp = image->Bpp();
  texts.type = bpp == 1 ? dialogs::PlainText("Black && white (1-bit)").toStdString()
                        : "Grayscale (" + std::to_string(bpp) + "-bit)";
  // The cast comes before the multiplication, so the product is formed in floating point and
  // cannot wrap as an integer would. A 1-bit image 2000 pixels wide and 1000 high has 250 × 1000
  // bytes, shown as "244 K".
  texts.size = Kilobytes(static_cast<double>(image->RowBytes()) * image->Height());
  texts.width = Pixels(image->Width());
  texts.height = Pixels(image->Height());
  texts.resolution = ResolutionText(*image);
  texts.format = FormatText(*image);
  texts.fileSize = Kilobytes(static_cast<double>(image->GetFileSize()));
  texts.name = ShortenedPath(image->FileName());
  return texts;
}

VectorInfoTexts VectorInfoTextsOf(const CVecImage& image) {
  VectorInfoTexts texts;
  texts.width = Pixels(static_cast<unsigned>(image.Width()));
  texts.height = Pixels(static_cast<unsigned>(image.Height()));
  texts.resolution = std::to_string(image.Resolution()) + " Pixels/inch";
  texts.fileName = ShortenedPath(image.Path());
  // Chunk 0 is counted as the size on disk; the loop below starts at 1, so the loaded body is not
  // counted again as memory.
  texts.sizeOnDisk = Kilobytes(image.ChunkUsed(0));
  double added = 0;
  for (unsigned chunk = 1; chunk < CVecImage::kMaxChunks; ++chunk) added += image.ChunkUsed(chunk);
  texts.sizeInMemory = Kilobytes(added);
  VecObjectCounts counts = image.CountObjects();
  auto count = [](long long value) { return std::to_string(value); };
  texts.polylines = count(counts.polylines);
  texts.lines = count(counts.lines);
  texts.arcs = count(counts.arcs);
  texts.vertices = count(counts.vertices);
  texts.circles = count(counts.circles);
  return texts;
}

CRasterInfoPage::CRasterInfoPage(const RasterInfoTexts& texts, QWidget* parent) : QWidget(parent) {
  AddRows(*this, {{"Type:", &texts.type},
                  {"Size:", &texts.size},
                  {"Width:", &texts.width},
                  {"Height:", &texts.height},
                  {"Resolution:", &texts.resolution},
                  {"Format:", &texts.format},
                  {"File size:", &texts.fileSize},
                  {"Name:", &texts.name}});
}

CVectorInfoPage::CVectorInfoPage(const VectorInfoTexts& texts, QWidget* parent) : QWidget(parent) {
  AddRows(*this, {{"Width:", &texts.width},
                  {"Height:", &texts.height},
                  {"Resolution:", &texts.resolution},
                  {"File name:", &texts.fileName},
                  {"Size on disk:", &texts.sizeOnDisk},
                  {"Size in memory:", &texts.sizeInMemory},
                  {"Number of polylines:", &texts.polylines},
                  {"Line segments:", &texts.lines},
                  {"Arc segments:", &texts.arcs},
                  {"Vertices:", &texts.vertices},
                  {"Circles:", &texts.circles}});
}

CImageInfoSheet::CImageInfoSheet(const raster::CRasterImage* raster, const CVecImage& vec,
                                 QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Image Info"));
  auto* tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("pages"));
  // The temporary texts last until the page's constructor has returned, by which time the labels
  // have copied them.
  auto* rasterPage = new CRasterInfoPage(RasterInfoTextsOf(raster), tabs);
  rasterPage->setObjectName(QStringLiteral("CRasterInfoPage"));
  auto* vectorPage = new CVectorInfoPage(VectorInfoTextsOf(vec), tabs);
  vectorPage->setObjectName(QStringLiteral("CVectorInfoPage"));
  tabs->addTab(rasterPage, QStringLiteral("Raster"));
  tabs->addTab(vectorPage, QStringLiteral("Vector"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  layout->addWidget(buttons);
}
