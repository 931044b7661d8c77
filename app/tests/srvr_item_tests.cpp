// The server item: extent, picture and the clipboard data, and pasted VEC
// bytes back into a document file.
#include <gtest/gtest.h>

#include <QImage>
#include <QXmlStreamReader>
#include <filesystem>

#include "app/srvr_item.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/test_support.h"
#include "vector/tests/vec_test_support.h"

namespace app {
namespace {

// Checks how a CVecImage is handed to other programs and taken back: its size, its drawing as a
// bitmap, the formats put on the clipboard, and the VEC bytes that a paste turns into a file. Most
// tests share one small image with a single line, so that expected pixels and path counts can be
// worked out by hand. Round trips compare VecFileBytes, which shows a change anywhere in the file
// and not just in its size.
TEST(CVecSrvrItem, ExtentIsTheSizeAtTheResolutionInHundredthsOfAMillimetre) {
  struct Case {
    int width, height;
    unsigned dpi;
    // An inch is 2540 units, so the extent is pixels × 2540 / dpi. 601 pixels at 200 dpi give
    // 7632.7, cut to 7632, and one pixel at 600 dpi gives 4.23, cut to 4.
    HimetricSize expected;
  } const cases[] = {
      {600, 300, 300, {5080, 2540}},
      {601, 301, 200, {7632, 3822}},  // truncated, not rounded
      {600, 300, 0, {5080, 2540}},    // no resolution: 300 dpi
      {1, 1, 600, {4, 4}},
  };
  for (const Case& c : cases) {
    CVecImage image;
    ASSERT_EQ(image.Load(c.width, c.height), 1);
    image.SetResolution(c.dpi);
    EXPECT_EQ(CVecSrvrItem(image).OnGetExtent(), c.expected) << c.width << " " << c.dpi;
  }
}

// Holds a 600 × 300 image at 300 dpi with one line record, and a responder that collects messages
// for the length of each test.
class ServerItem : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(m_image.Load(600, 300), 1);
    m_image.SetResolution(300);
    // A horizontal line across the middle, 4 px wide (8 VEC units).
    vectest::AddRecord(m_image, vectest::LineRecord(100, 298, 1100, 298, 8));
  }
  // Counts by extension alone, whatever the files are called; the comparison adds 1 or 0 per
  // entry.
  std::size_t UntitledVecFiles() const {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(platform::TmpDir()))
      count += entry.path().extension() == ".vec";
    return count;
  }
  CVecImage m_image;
  platform::ScriptedResponder m_messages;
};

TEST_F(ServerItem, PictureIsTheDrawingAloneToScale) {
  platform::Bitmap picture = CVecSrvrItem(m_image).OnDraw();
  ASSERT_EQ(picture.Width(), 600);
  ASSERT_EQ(picture.Height(), 300);
  // VEC y 298 is image row 2·300 − 2 − 298 = 300 / 2 … row 150.
  EXPECT_NE(picture.PixelAt(300, 150), platform::kWhite);
  // Fifty rows above the line, far outside its 4 pixels of width.
  EXPECT_EQ(picture.PixelAt(300, 100), platform::kWhite);
  // VEC units are half pixels here, so the line starts at 100 / 2 = column 50 and column 20 lies
  // before it.
  EXPECT_EQ(picture.PixelAt(20, 150), platform::kWhite);
}

TEST_F(ServerItem, ClipboardDataHoldsVecSvgAndPngThatReadBack) {
  std::unique_ptr<QMimeData> data = CVecSrvrItem(m_image).MimeData();
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->hasFormat(kVecMimeType));
  EXPECT_TRUE(data->hasFormat("image/svg+xml"));
  EXPECT_TRUE(data->hasFormat("image/png"));

  QImage png = QImage::fromData(data->data("image/png"), "PNG");
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.size(), QSize(600, 300));
  // pixel() returns alpha in the top byte; the mask leaves just the colour to compare with white.
  EXPECT_NE(png.pixel(300, 150) & 0xFFFFFF, 0xFFFFFFu);

  QXmlStreamReader svg(data->data("image/svg+xml"));
  int paths = 0;
  // atEnd() also becomes true after a parse error, so the loop ends on bad XML, and hasError() has
  // to be asked afterwards.
  while (!svg.atEnd())
    if (svg.readNext() == QXmlStreamReader::StartElement && svg.name() == QLatin1String("path"))
      ++paths;
  EXPECT_FALSE(svg.hasError()) << svg.errorString().toStdString();
  EXPECT_EQ(paths, 1);

  // Paste: the VEC bytes become a file that loads as the same image.
  std::optional<std::string> path = VecFileFromMimeData(*data);
  ASSERT_TRUE(path);
  CVecImage pasted;
  ASSERT_EQ(pasted.Load(*path), 1);
  EXPECT_EQ(pasted.Width(), 600);
  // Byte equality covers the resolution and the records as well as the size.
  EXPECT_EQ(pasted.VecFileBytes(), m_image.VecFileBytes());
  EXPECT_TRUE(m_messages.Texts().empty());
}

TEST_F(ServerItem, PastedDataThatIsNoVecImageMakesNoFile) {
  QMimeData none;
  none.setText("text only");
  EXPECT_FALSE(HasVecData(none));
  EXPECT_FALSE(VecFileFromMimeData(none));
  // No bytes at all, a short text, and 200 bytes of 0xFF, so that length alone does not decide the
  // refusal.
  for (QByteArray bytes :
       {QByteArray(), QByteArray("not a VEC file at all"), QByteArray(200, '\xff')}) {
    QMimeData data;
    data.setData(kVecMimeType, bytes);
    EXPECT_FALSE(VecFileFromMimeData(data)) << bytes.size();
  }
  EXPECT_EQ(UntitledVecFiles(), 0u);
}

TEST_F(ServerItem, SaveCopyWritesTheVecFileWithoutReloadingTheImage) {
  platform::testing::ScopedDir dir;
  const std::vector<std::uint8_t> before = m_image.VecFileBytes();
  ASSERT_EQ(SaveEmbeddedCopy(m_image, dir.File("copy.vec")), 1);
  EXPECT_EQ(platform::ReadWholeFile(dir.File("copy.vec")), before);
  // Saving a copy must not give the image the copy's path, or it would stop being an untitled one.
  EXPECT_EQ(m_image.Path(), "");
  EXPECT_EQ(SaveEmbeddedCopy(m_image, dir.File("missing/copy.vec")), 0);
  // The one message belongs to the save into the missing folder; the successful save is silent.
  EXPECT_EQ(m_messages.Texts().size(), 1u);
}

}  // namespace
}  // namespace app
