// The "Image Info" sheet: a page on the document's raster image and a page
// on its VEC image, each a column of labelled texts.
#pragma once

#include <QDialog>
#include <QWidget>
#include <string>

#include "raster/raster_image.h"

class CVecImage;

struct RasterInfoTexts {
  std::string type;  // "Black & white (1-bit)", "Grayscale (8-bit)", "No raster image"
  std::string size;  // the pixels' bytes, "%d K"
  std::string width;
  std::string height;
  std::string resolution;
  std::string format;
  std::string fileSize;
  std::string name;
};

struct VectorInfoTexts {
  std::string width;
  std::string height;
  std::string resolution;
  std::string fileName;
  std::string sizeOnDisk;    // the loaded body
  std::string sizeInMemory;  // the records added since
  std::string polylines;
  std::string lines;
  std::string arcs;
  std::string vertices;
  std::string circles;
};

// The texts of the pages; a null raster gives "No raster image" and empty fields.
RasterInfoTexts RasterInfoTextsOf(const raster::CRasterImage* image);
VectorInfoTexts VectorInfoTextsOf(const CVecImage& image);

// A path of 26 characters or more as "..." and its last 22 characters.
std::string ShortenedPath(const std::string& path);

class CRasterInfoPage final : public QWidget {
 public:
  explicit CRasterInfoPage(const RasterInfoTexts& texts, QWidget* parent = nullptr);
};

class CVectorInfoPage final : public QWidget {
 public:
  explicit CVectorInfoPage(const VectorInfoTexts& texts, QWidget* parent = nullptr);
};

class CImageInfoSheet final : public QDialog {
 public:
  // `raster` may be null (a vector-only document).
  CImageInfoSheet(const raster::CRasterImage* raster, const CVecImage& vec,
                  QWidget* parent = nullptr);
};
