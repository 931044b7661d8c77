// Printing a document: the raster image and the VEC image over it on one
// page, at the image's physical size times the print scale, from the
// margins' corner; the Print and Print Preview commands.
#pragma once

#include "raster/raster_image.h"
#include "view/print/page_setup.h"

class CVecImage;
class QPainter;
class QPrinter;
class QWidget;

struct PrintContent {
  raster::CRasterImage* raster = nullptr;  // null: a vector-only document
  CVecImage* vec = nullptr;
  bool showImage = true;
  bool showVec = true;
  PrintImageGeometry geometry;
};

// The content of a document: its size is the raster's (or the VEC image's
// when it has none), its resolution the VEC image's (300 when that is 0).
PrintContent PrintContentOf(raster::CRasterImage* raster, CVecImage& vec, bool showImage,
                            bool showVec);

// Paints the page on `painter`, whose device has `dpiX` × `dpiY` dots per
// inch and its origin at the printable area's corner. 1 painted, 0 not
// (no memory for a band).
int PaintPrintPage(QPainter& painter, int dpiX, int dpiY, const PrintContent& content,
                   const PrintSettings& settings);

// Prints the one page on `printer` (a printer or a PDF file). 1 / 0.
int PrintToPrinter(QPrinter& printer, const PrintContent& content, const PrintSettings& settings);

// The Print command: the print dialog for a single page, then the page.
// true when printed.
bool RunPrintDialog(QPrinter& printer, const PrintContent& content, const PrintSettings& settings,
                    QWidget* parent);

// Print Setup (without a document): the printer and its options, nothing
// printed. true for OK.
bool RunPrintSetup(QPrinter& printer, QWidget* parent);

// The Print Preview command: the page as it will print, with the preview's
// own Print button. true when the preview ran.
bool RunPrintPreview(QPrinter& printer, const PrintContent& content, const PrintSettings& settings,
                     QWidget* parent);
