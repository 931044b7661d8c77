// The document's dialogs on real widgets: Binarization with its preview,
// the raster writers' options, Vectorization Options, New and Image Info.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include "platform/messages.h"
#include "platform/test_support.h"
#include "raster/raster_factory.h"
#include "raster/save_raster.h"
#include "raster/tests/synthetic_image.h"
#include "raster/threshold.h"
#include "raster/tiff_image.h"
#include "vector/tests/vec_test_support.h"
#include "view/dialogs/binarize_dialog.h"
#include "view/dialogs/dialog_support.h"
#include "view/dialogs/image_info_sheet.h"
#include "view/dialogs/jpeg_options_dialog.h"
#include "view/dialogs/new_image_dialog.h"
#include "view/dialogs/tests/dialog_test_support.h"
#include "view/dialogs/tiff_options_dialog.h"
#include "view/dialogs/vectorization_options_dialog.h"

namespace {

using dialogtest::Child;
using dialogtest::WhenModal;
using raster::testing::SyntheticImage;

// Drives the dialogs through their real controls, found by object name, and checks the values,
// texts and previews that result. Dialogs are either built directly and read through Values(), or
// opened by a Run function, which blocks; for that, WhenModal must be armed beforehand to act on
// the dialog and close it. The binarization threshold, the New defaults and the colour chooser are
// shared by the whole program, so tests that change them put them back.
long long BlackPixels(const QImage& image) {
  long long black = 0;
  for (int y = 0; y < image.height(); ++y) {
    // Reads one byte per pixel, so the image must have an 8-bit format. The comparison adds 1 for
    // a byte of 0.
    for (int x = 0; x < image.width(); ++x) black += image.constScanLine(y)[x] == 0;
  }
  return black;
}

// 8-bit, gray = x across the first 256 columns, then white.
std::unique_ptr<SyntheticImage> GrayRamp(platform::testing::ScopedDir& dir) {
  // With one column per gray value, a threshold of t leaves exactly t black columns of 16 pixels.
  // The tests below use this to work out the black count.
  auto image = std::make_unique<SyntheticImage>(256, 16, 8);
  image->Fill([](std::uint32_t x, std::uint32_t) { return static_cast<int>(x); });
  EXPECT_EQ(image->Open(dir.File("ramp.tif")), 1);
  return image;
}

// Changes the threshold by text, by slider and by key, and checks that both controls, the value,
// the callback and the picture agree after each change.
TEST(BinarizeDialog, PreviewFollowsEveryAcceptedThreshold) {
  platform::testing::ScopedDir dir;
  auto image = GrayRamp(dir);
  CBinarizeDialog dialog({128}, image.get());
  std::vector<int> changes;
  dialog.SetThresholdChanged([&](int threshold) { changes.push_back(threshold); });
  ASSERT_EQ(dialog.Preview().size(), QSize(256, 16));
  // Grays 0 … 127 are under the threshold: 128 columns × 16 rows = 2048 pixels.
  EXPECT_EQ(BlackPixels(dialog.Preview()), 128 * 16);

  auto* edit = Child<QLineEdit>(dialog, "threshold");
  auto* slider = Child<QSlider>(dialog, "thresholdSlider");
  struct Case {
    const char* name;
    std::function<void()> act;
    int threshold;
  };
  const Case cases[] = {
      {"typed", [&] { edit->setText("200"); }, 200},
      {"slider", [&] { slider->setValue(16); }, 16},
      {"up key", [&] { QTest::keyClick(edit, Qt::Key_Up); }, 17},
      {"zero: all white", [&] { edit->setText("0"); }, 0},
      {"255: only 255 stays white", [&] { edit->setText("255"); }, 255},
  };
  // The cases share one dialog and depend on their order: the Up key gives 17 because the slider
  // case left 16.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    EXPECT_EQ(dialog.Values().threshold, c.threshold);
    EXPECT_EQ(slider->value(), c.threshold);
    EXPECT_EQ(edit->text().toInt(), c.threshold);
    // At 255 this is 4080 of the 4096 pixels, since the column of gray 255 is not under the
    // threshold; at 0 it is none.
    EXPECT_EQ(BlackPixels(dialog.Preview()), c.threshold * 16LL);
    EXPECT_EQ(changes.back(), c.threshold);
  }
}

// Two numbers outside the range and a text that is not a whole number all give the same message
// and leave both threshold and picture alone.
TEST(BinarizeDialog, OutOfRangeTextShowsTheMessageAndKeepsTheThreshold) {
  platform::testing::ScopedDir dir;
  auto image = GrayRamp(dir);
  CBinarizeDialog dialog({100}, image.get());
  platform::ScriptedResponder messages;
  for (const char* text : {"300", "-1", "12x"}) {
    SCOPED_TRACE(text);
    // Clearing first lets the comparison below prove that one text brings exactly one message.
    messages.Clear();
    Child<QLineEdit>(dialog, "threshold")->setText(text);
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{"Please enter an integer between 0 and 255."});
    EXPECT_EQ(dialog.Values().threshold, 100);
    EXPECT_EQ(BlackPixels(dialog.Preview()), 100 * 16);
  }
  // A field emptied to type anew is no error.
  messages.Clear();
  Child<QLineEdit>(dialog, "threshold")->setText("");
  EXPECT_TRUE(messages.Texts().empty());
}

// Cancel here does not undo the threshold: 90 stays after reject(). What ends with the dialog is
// the preview mode.
TEST(BinarizeDialog, RunShowsThePreviewWhileOpenAndKeepsTheThresholdAfterCancel) {
  platform::testing::ScopedDir dir;
  auto image = GrayRamp(dir);
  raster::SetBinThreshold(128);
  int repaints = 0;
  bool previewWhileOpen = false;
  // Armed before Run, because Run does not return until the dialog is closed, and only its event
  // loop lets the timer fire.
  WhenModal([&](QDialog& dialog) {
    previewWhileOpen = raster::ThresholdPreviewOn();
    Child<QLineEdit>(dialog, "threshold")->setText("90");
    dialog.reject();
  });
  EXPECT_FALSE(CBinarizeDialog::Run(image.get(), nullptr, [&] { ++repaints; }));
  EXPECT_TRUE(previewWhileOpen);
  EXPECT_FALSE(raster::ThresholdPreviewOn());
  EXPECT_EQ(raster::BinThreshold(), 90);
  EXPECT_EQ(repaints, 3);  // at the start, for the change, after closing

  // A second run has neither an image nor a repaint callback; the dialog must open all the same,
  // and OK without a change keeps 90.
  WhenModal([](QDialog& dialog) { dialog.accept(); });
  EXPECT_TRUE(CBinarizeDialog::Run(nullptr, nullptr, {}));
  EXPECT_EQ(raster::BinThreshold(), 90);
  // The threshold outlives the test, and a later one expects to find 128.
  raster::SetBinThreshold(128);
}

// The picture shows what the threshold makes of the whole image: a line one
// pixel thin stays visible however far the picture is reduced, and 4-bit
// levels count as the gray 17 · l whatever palette the document draws with.
TEST(BinarizeDialog, ReducedPictureKeepsThinLinesOfEveryDepth) {
  platform::testing::ScopedDir dir;
  struct Case {
    const char* name;
    int bpp;
    std::uint32_t width;
    std::uint32_t height;
    int background;
    int line;  // the value of column 997 of the image, rows 0 … 9
    int threshold;
    QSize size;
    bool lineBlack;
  };
  const Case cases[] = {
      // A reduced copy by 8 fits 320 pixels.
      {"8-bit line under the threshold", 8, 2000, 1500, 255, 100, 128, QSize(250, 188), true},
      {"8-bit line over the threshold", 8, 2000, 1500, 255, 100, 50, QSize(250, 188), false},
      // Too thin for copies: drawn whole, reduced in blocks of 4.
      {"1-bit without copies", 1, 1000, 10, 1, 0, 128, QSize(250, 3), true},
      {"4-bit level 8 is gray 136: white", 4, 400, 40, 15, 8, 130, QSize(200, 20), false},
      {"4-bit level 8 is gray 136: black", 4, 400, 40, 15, 8, 140, QSize(200, 20), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyntheticImage image(c.width, c.height, c.bpp);
    image.Fill([&](std::uint32_t x, std::uint32_t y) {
      // The remainder keeps the line inside narrow images: 997 in those 1000 and 2000 wide, 197 in
      // those 400 wide.
      return x == 997 % c.width && y < 10 ? c.line : c.background;
    });
    ASSERT_EQ(image.Open(dir.File("picture.tif")), 1);
    // The palette differs from 17 · l on purpose. Level 8 is drawn as 128 but counts as 136, so at
    // threshold 130 a picture made from the palette would wrongly show the line black.
    if (c.bpp == 4) {
      std::vector<platform::Color> palette(16);
      for (std::uint8_t i = 0; i < 16; ++i) palette[i] = platform::Rgb(16 * i, 16 * i, 16 * i);
      image.SetPalette(palette);
    }
    QImage picture = ThresholdedPicture(image, 320, c.threshold);
    // Partial blocks count as whole ones: 1500 rows by 8 give 188, and 10 rows by 4 give 3.
    ASSERT_EQ(picture.size(), c.size);
    EXPECT_EQ(BlackPixels(picture) > 0, c.lineBlack);
    // Five is reached when reducing by 2; by 4 the ten rows fall into three blocks, and by 8 into
    // two. A higher count would mean that the line had spread.
    EXPECT_LE(BlackPixels(picture), 5);  // the ten rows of the line, reduced
  }
  // Making a picture with its own threshold must not switch on the preview or change the program's
  // threshold.
  EXPECT_FALSE(raster::ThresholdPreviewOn());
  EXPECT_EQ(raster::BinThreshold(), 128);
}

// Checks that the choices offered depend on the depth, that options given to the dialog come back
// from Values(), and that a choice the depth does not offer is replaced.
TEST(TiffOptionsDialog, OffersTheCompressionsOfTheDepthAndRoundTrips) {
  for (int bpp : {1, 4, 8}) {
    SCOPED_TRACE(bpp);
    CTiffOptionsDialog dialog({raster::TiffCompressionChoice::kLzw, 1, false}, bpp);
    auto* compression = Child<QComboBox>(dialog, "compression");
    // A 1-bit image has the CCITT choices as well; 4 and 8 bits have just the first two entries,
    // so LZW is at index 1 for each depth.
    EXPECT_EQ(compression->count(), bpp == 1 ? 6 : 2);
    EXPECT_EQ(compression->itemText(1), "LZW compression");
    EXPECT_EQ(compression->currentIndex(), 1);
    EXPECT_TRUE(Child<QRadioButton>(dialog, "strip16K")->isChecked());
  }
  CTiffOptionsDialog dialog({raster::TiffCompressionChoice::kG4, 0, true}, 1);
  EXPECT_EQ(Child<QComboBox>(dialog, "compression")->currentText(), "CCITT Group 4");
  EXPECT_TRUE(Child<QRadioButton>(dialog, "strip8K")->isChecked());
  Child<QRadioButton>(dialog, "strip32K")->click();
  Child<QComboBox>(dialog, "compression")->setCurrentIndex(4);
  // The dialog started with the box checked, so the click clears it.
  Child<QCheckBox>(dialog, "saveInverted")->click();
  raster::TiffWriteOptions values = dialog.Values();
  EXPECT_EQ(values.stripChoice, 2);
  EXPECT_EQ(values.compression, raster::TiffCompressionChoice::kG3TwoD);
  EXPECT_FALSE(values.saveInverted);

  // A CCITT choice kept from a 1-bit image shows as Uncompressed for a gray one.
  CTiffOptionsDialog gray({raster::TiffCompressionChoice::kG4, 1, false}, 8);
  EXPECT_EQ(gray.Values().compression, raster::TiffCompressionChoice::kUncompressed);
}

// Both runs make the same change and differ only in how they close, so the difference in the
// settings comes from Cancel or OK alone. Index 5 is Group 4.
TEST(TiffOptionsDialog, RunChangesTheSettingsOnlyOnOk) {
  raster::TiffWriteOptions settings;
  WhenModal([](QDialog& dialog) {
    Child<QComboBox>(dialog, "compression")->setCurrentIndex(5);
    dialog.reject();
  });
  EXPECT_FALSE(CTiffOptionsDialog::Run(settings, 1));
  EXPECT_EQ(settings.compression, raster::TiffCompressionChoice::kUncompressed);
  WhenModal([](QDialog& dialog) {
    Child<QComboBox>(dialog, "compression")->setCurrentIndex(5);
    dialog.accept();
  });
  EXPECT_TRUE(CTiffOptionsDialog::Run(settings, 1));
  EXPECT_EQ(settings.compression, raster::TiffCompressionChoice::kG4);
}

// Moves the slider and reads the field, then sets the field and reads the slider. The second part
// shows that Cancel keeps the caller's quality.
TEST(JpegOptionsDialog, SliderAndNumberFieldFollowEachOther) {
  CJpegOptionsDialog dialog({75, false});
  auto* slider = Child<QSlider>(dialog, "qualitySlider");
  auto* quality = Child<QLineEdit>(dialog, "quality");
  EXPECT_EQ(slider->minimum(), 0);
  EXPECT_EQ(slider->maximum(), 100);
  EXPECT_EQ(slider->tickInterval(), 10);
  EXPECT_EQ(quality->text(), "75");
  EXPECT_TRUE(Child<QRadioButton>(dialog, "baselineStandard")->isChecked());

  slider->setValue(30);
  EXPECT_EQ(quality->text(), "30");
  quality->setText("95");
  EXPECT_EQ(slider->value(), 95);
  Child<QRadioButton>(dialog, "baselineOptimized")->click();
  raster::JpegWriteOptions values = dialog.Values();
  EXPECT_EQ(values.quality, 95);
  EXPECT_TRUE(values.optimized);

  // A number beyond the range leaves the quality.
  quality->setText("950");
  EXPECT_EQ(slider->value(), 95);
  EXPECT_EQ(dialog.Values().quality, 95);

  raster::JpegWriteOptions settings;
  WhenModal([](QDialog& modal) {
    Child<QSlider>(modal, "qualitySlider")->setValue(100);
    modal.reject();
  });
  // The slider was moved to 100 before the reject, so 75 afterwards is the untouched starting
  // value.
  EXPECT_FALSE(CJpegOptionsDialog::Run(settings));
  EXPECT_EQ(settings.quality, 75);
}

// The limit applies to each side by itself: 20000 × 100 has few pixels yet disables the box, as
// does a height of 16384, one above the limit.
TEST(VectorizationOptionsDialog, DoubleSizeIsOfferedUpTo16383Pixels) {
  struct Case {
    unsigned width;
    unsigned height;
    bool enabled;
  };
  for (const Case& c :
       {Case{16383, 16383, true}, Case{20000, 100, false}, Case{100, 16384, false}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    bool doubleSize = false;
    bool enabled = true;
    WhenModal([&](QDialog& dialog) {
      auto* box = Child<QCheckBox>(dialog, "doubleSize");
      enabled = box->isEnabled();
      EXPECT_FALSE(box->isChecked());
      // setChecked() works on a disabled box too. The option therefore comes back true in all
      // three cases, and whether the box was enabled is checked apart from it.
      box->setChecked(true);
      dialog.accept();
    });
    EXPECT_TRUE(CVectorizationOptionsDialog::Run(doubleSize, c.width, c.height, nullptr));
    EXPECT_EQ(enabled, c.enabled);
    EXPECT_TRUE(doubleSize);
  }
  // Starts from true and unchecks the box before Cancel, so a result written back by mistake would
  // show.
  bool doubleSize = true;
  WhenModal([](QDialog& dialog) {
    Child<QCheckBox>(dialog, "doubleSize")->setChecked(false);
    dialog.reject();
  });
  EXPECT_FALSE(CVectorizationOptionsDialog::Run(doubleSize, 100, 100, nullptr));
  EXPECT_TRUE(doubleSize);
}

TEST(NewImageDialog, SizesInEveryUnitBecomePixels) {
  struct Case {
    double width;
    double height;
    int units;
    int dpi;
    int pixelsWide;
    int pixelsHigh;
  };
  // Worked out: 10 and 5 cm × 118.11 are 1181.1 and 590.55; 210 and 297 mm × 11.811 are 2480.3 and
  // 3507.9. In pixels the resolution plays no part, and 480.5 shows that halves round up.
  const Case cases[] = {
      {10, 5, NewImageValues::kCentimeters, 300, 1181, 591},
      {8.5, 11, NewImageValues::kInches, 200, 1700, 2200},
      {210, 297, NewImageValues::kMillimeters, 300, 2480, 3508},
      {640.4, 480.5, NewImageValues::kPixels, 300, 640, 481},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " units " << c.units);
    NewImageValues values;
    values.width = c.width;
    values.height = c.height;
    values.units = c.units;
    values.resolution = c.dpi;
    NewImagePixelSize pixels = NewImagePixels(values);
    EXPECT_EQ(pixels.width, c.pixelsWide);
    EXPECT_EQ(pixels.height, c.pixelsHigh);
  }
}

// Enters the same size twice, first with Cancel and then with OK, and follows the values into the
// defaults and the colours of new images.
TEST(NewImageDialog, OkRaisesTheResolutionAndMakesTheValuesTheDefaults) {
  // Expects the starting defaults, so a test that changes them has to restore them, as this one
  // does at its end.
  const NewImageValues before = NewImageDefaults();
  EXPECT_EQ(before.width, 1000);
  EXPECT_EQ(before.resolution, 300);
  EXPECT_EQ(before.colors, CVecImage::DefaultColors());
  const VecColors defaultColors = CVecImage::DefaultColors();

  WhenModal([](QDialog& dialog) {
    Child<QLineEdit>(dialog, "width")->setText("10");
    Child<QLineEdit>(dialog, "height")->setText("5");
    Child<QComboBox>(dialog, "units")->setCurrentIndex(3);
    Child<QLineEdit>(dialog, "resolution")->setText("5");
    dialog.reject();
  });
  EXPECT_FALSE(RunNewImageDialog(nullptr, nullptr));
  EXPECT_EQ(NewImageDefaults().width, 1000);

  const platform::Color chosen = platform::Rgb(1, 2, 3);
  // Stands in for the system colour dialog, so that the click on a colour button below gets its
  // answer at once.
  dialogs::ColorChooser previous = dialogs::SetColorChooser(
      [&](platform::Color, QWidget*) -> std::optional<platform::Color> { return chosen; });
  WhenModal([](QDialog& dialog) {
    Child<QLineEdit>(dialog, "width")->setText("10");
    Child<QLineEdit>(dialog, "height")->setText("5");
    Child<QComboBox>(dialog, "units")->setCurrentIndex(3);
    Child<QLineEdit>(dialog, "resolution")->setText("5");
    // Armed before the click, since the click opens the colours dialog and returns only after it
    // has closed. By the time this inner timer can fire, the colours dialog is the active modal
    // one.
    WhenModal([](QDialog& colors) {
      Child<QPushButton>(colors, "1007")->click();
      colors.accept();
    });
    Child<QPushButton>(dialog, "vecColors")->click();
    dialog.accept();
  });
  NewImageValues accepted;
  EXPECT_TRUE(RunNewImageDialog(nullptr, &accepted));
  dialogs::SetColorChooser(previous);
  // The 5 typed above was raised to the minimum of 10, and the pixel size below is computed with
  // 10.
  EXPECT_EQ(accepted.resolution, 10);
  EXPECT_EQ(accepted.units, NewImageValues::kCentimeters);
  EXPECT_EQ(NewImagePixels(accepted).width, 39);  // rnd(10 × 3.937)
  EXPECT_EQ(NewImageDefaults().width, 10);
  // The button named 1007 sets the circle colour alone; the line colour is compared to show that
  // the others did not follow.
  EXPECT_EQ(CVecImage::DefaultColors()[CVecImage::kCircleColor], chosen);
  EXPECT_EQ(CVecImage::DefaultColors()[CVecImage::kLineColor],
            defaultColors[CVecImage::kLineColor]);

  // The defaults and the default colours are stored separately, so both have to be put back.
  NewImageDefaults() = before;
  CVecImage::SetDefaultColors(defaultColors);
}

// Covers each way to fail: "0" and "0.2" are in range but round to no pixels, "abc" is no number,
// and 70000 is above 65535. The height keeps its valid 1000, so the message comes from the width.
TEST(NewImageDialog, RefusesSizesThatGiveNoImageOrOneTooLarge) {
  platform::ScriptedResponder messages;
  for (const char* width : {"0", "abc", "70000", "0.2"}) {
    SCOPED_TRACE(width);
    CNewImageDialog dialog(NewImageValues{});
    Child<QLineEdit>(dialog, "width")->setText(width);
    messages.Clear();
    dialog.accept();
    // accept() is called without showing the dialog. The result starts as Rejected and would turn
    // to Accepted if the size were let through.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    ASSERT_EQ(messages.Texts().size(), 1u);
    // A search that may only match at position 0 tests the beginning of the message, because the
    // limits after it vary by case.
    EXPECT_EQ(messages.Texts()[0].rfind("Please enter a number between ", 0), 0u);
  }
}

TEST(ImageInfoSheet, RasterPageOfAGroup4Tiff) {
  platform::testing::ScopedDir dir;
  raster::RasterRowSource source;
  source.width = 2000;
  source.height = 1000;
  source.bpp = 1;
  source.resolution = 300;
  source.readRow = [](std::uint32_t, std::uint8_t* row) {
    // 2000 pixels of one bit take 250 bytes, which fills the row.
    std::fill(row, row + 250, 0xFF);
    return true;
  };
  const std::string path = dir.File("a_rather_long_drawing_name.tif");
  ASSERT_EQ(raster::WriteTiff(path, source, {raster::TiffCompressionChoice::kG4, 1, false}), 1);
  raster::CTiffImage image;
  ASSERT_EQ(image.Open(path), 1);

  RasterInfoTexts texts = RasterInfoTextsOf(&image);
  EXPECT_EQ(texts.type, "Black & white (1-bit)");
  EXPECT_EQ(texts.size, "244 K");  // 250 × 1000 / 1024 = 244.1
  EXPECT_EQ(texts.width, "2000 Pixels");
  EXPECT_EQ(texts.height, "1000 Pixels");
  EXPECT_EQ(texts.resolution, "300.00 Pixels/inch");
  EXPECT_EQ(texts.format, "TIFF format (CCITT Group 4)");
  // Equal rows compress so well that the whole file stays under 512 bytes, which rounds to 0.
  EXPECT_EQ(texts.fileSize, "0 K");
  // The file name alone has 30 characters, so the path is shortened whatever the directory; its
  // last 22 remain.
  EXPECT_EQ(texts.name, "..._long_drawing_name.tif");

  // The empty vector image is a temporary. That is enough, since the sheet takes its texts while
  // it is being built.
  CImageInfoSheet sheet(&image, CVecImage());
  auto* page = Child<CRasterInfoPage>(sheet, "CRasterInfoPage");
  // The label's name comes from the row's caption "Format:" without its colon.
  EXPECT_EQ(Child<QLabel>(*page, "Format")->text(), "TIFF format (CCITT Group 4)");
}

// Writes and reopens a small file of each kind, so the texts reflect what the format itself can
// keep: 299.72 survives in TIFF but comes back from JPEG as 300.
TEST(ImageInfoSheet, ResolutionAndFormatOfEveryKind) {
  struct Case {
    const char* name;
    int bpp;
    double resolution;
    const char* resolutionText;
    const char* formatText;
  };
  const Case cases[] = {
      {"x.rlc", 1, 300, "N/A", "RLC format (Run length encoding)"},
      {"x.pcx", 8, 150, "150 Pixels/inch", "PCX format"},
      {"x.jpg", 8, 299.72, "300.00 Pixels/inch", "JPEG format"},  // whole dots per inch
      {"x.tif", 8, 299.72, "299.72 Pixels/inch", "TIFF format (No compression)"},
  };
  platform::testing::ScopedDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    raster::RasterRowSource source;
    source.width = 100;
    source.height = 100;
    source.bpp = c.bpp;
    source.resolution = c.resolution;
    // Captures the source by reference to ask for its row size, so the source must outlive the
    // save. The gray values themselves do not matter here.
    source.readRow = [&source](std::uint32_t y, std::uint8_t* row) {
      std::fill(row, row + source.RowBytes(), static_cast<std::uint8_t>(y));
      return true;
    };
    const std::string path = dir.File(c.name);
    ASSERT_EQ(raster::SaveRasterAsFile(source, path, {}), 1);
    // The class is chosen by the file's extension, which is why the case names double as file
    // names.
    std::unique_ptr<raster::CRasterImage> image =
        raster::CreateRasterImage(raster::RasterExtension(path));
    ASSERT_EQ(image->Open(path), 1);
    RasterInfoTexts texts = RasterInfoTextsOf(image.get());
    EXPECT_EQ(texts.resolution, c.resolutionText);
    EXPECT_EQ(texts.format, c.formatText);
  }
  // 100 × 100 bytes and a small header.
  raster::CTiffImage tiff;
  // Opens the TIFF left by the loop, for which the directory is declared outside it. 10000 bytes
  // are 9.77 K, so 10 is shown.
  ASSERT_EQ(tiff.Open(dir.File("x.tif")), 1);
  EXPECT_EQ(RasterInfoTextsOf(&tiff).fileSize, "10 K");
}

TEST(ImageInfoSheet, RasterPageOfGrayAndMissingImages) {
  platform::testing::ScopedDir dir;
  SyntheticImage gray(100, 30, 4);
  ASSERT_EQ(gray.Open(dir.File("g.tif")), 1);
  RasterInfoTexts texts = RasterInfoTextsOf(&gray);
  EXPECT_EQ(texts.type, "Grayscale (4-bit)");
  EXPECT_EQ(texts.size, "1 K");  // 50 × 30 / 1024 = 1.46
  // A length of exactly 25 is that of a shortened path: three dots and 22 characters.
  EXPECT_EQ(texts.name.size(), 25u);

  // A missing raster gives only the type text; the other fields must be empty rather than show
  // zeros.
  RasterInfoTexts none = RasterInfoTextsOf(nullptr);
  EXPECT_EQ(none.type, "No raster image");
  EXPECT_TRUE(none.width.empty());
  EXPECT_TRUE(none.format.empty());
  EXPECT_TRUE(none.name.empty());
}

// Adds a polyline of two segments and a single line, then checks the counts and the texts of an
// image that was not loaded from a file.
TEST(ImageInfoSheet, VectorPageCountsThePresentObjects) {
  CVecImage image;
  ASSERT_EQ(image.Load(1200, 800), 1);
  image.SetResolution(400);
  vectest::AddRecord(
      image, vec::RecordBuilder().Polyline(2).Start(0, 0).Line(10, 0).Line(10, 10).End().Take());
  vectest::AddRecord(image, vectest::LineRecord(0, 0, 50, 50));
  VectorInfoTexts texts = VectorInfoTextsOf(image);
  EXPECT_EQ(texts.width, "1200 Pixels");
  EXPECT_EQ(texts.height, "800 Pixels");
  EXPECT_EQ(texts.resolution, "400 Pixels/inch");
  // An image without a file has an empty path, which ShortenedPath returns as it is.
  EXPECT_EQ(texts.fileName, "");
  EXPECT_EQ(texts.sizeOnDisk, "0 K");
  // The two records do exist in memory but together take less than half a kilobyte, so they round
  // to 0.
  EXPECT_EQ(texts.sizeInMemory, "0 K");
  // The single line counts as a polyline too: 1 + 1 polylines, 2 + 1 segments and 3 + 2 vertices.
  EXPECT_EQ(texts.polylines, "2");
  EXPECT_EQ(texts.lines, "3");
  EXPECT_EQ(texts.vertices, "5");
  EXPECT_EQ(texts.arcs, "0");
  EXPECT_EQ(texts.circles, "0");
  // 26 letters and the six characters of the name make 32, which is above the limit and is cut to
  // 25.
  EXPECT_EQ(ShortenedPath(std::string(26, 'a') + "/x.vec").size(), 25u);
}

}  // namespace
