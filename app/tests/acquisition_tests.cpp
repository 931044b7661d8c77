// Scanning through the scanner library's test backend, configured privately:
// both kinds of pixels into a TIFF, compared with what the library's own
// command-line client scans with the same settings, and each failure message.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/acquisition.h"
#include "platform/dirs.h"
#include "platform/messages.h"
#include "platform/scanner.h"
#include "platform/string_table.h"
#include "platform/test_support.h"
#include "raster/raster_factory.h"

namespace app {
namespace {

// A picture of one image as rows of bytes (8 bits) or packed bits (1 bit,
// 0 black), the way the system's readers give them.
struct Rows {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
};

Rows ReadTiff(const std::string& path) {
  Rows rows;
  auto image = raster::CreateRasterImage("tif");
  EXPECT_EQ(image->Open(path), 1);
  rows.width = image->Width();
  rows.height = image->Height();
  std::vector<std::uint8_t> row(image->RowBufferBytes());
  for (std::uint32_t y = 0; y < rows.height; ++y) {
    EXPECT_EQ(image->ReadRow(y, row.data()), 1);
    rows.bytes.insert(rows.bytes.end(), row.begin(), row.begin() + image->RowBytes());
  }
  return rows;
}

// The same scan by the library's own client as PNM (P4 has 1 for black).
Rows ReadScanimage(const std::string& dir, const std::string& depth) {
  const std::string out = dir + "scan.pnm";
  const std::string command = "SANE_CONFIG_DIR=" + dir +
                              " scanimage -d test:0 --mode Gray --depth " + depth +
                              " --format=pnm -o " + out;
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out, std::ios::binary);
  // Header tokens, past the client's comment lines.
  auto token = [&in] {
    std::string t;
    while (in >> t && t[0] == '#') std::getline(in, t);
    return t;
  };
  Rows rows;
  const std::string magic = token();
  rows.width = static_cast<std::uint32_t>(std::stoul(token()));
  rows.height = static_cast<std::uint32_t>(std::stoul(token()));
  if (magic == "P5") token();  // the maximum value
  in.get();
  rows.bytes.assign(std::istreambuf_iterator<char>(in), {});
  if (magic == "P4") {
    // Inverted to 0 for black, and the padding bits of each row's last byte
    // made white as the system's rows have them (the client leaves them as
    // they came).
    const std::size_t rowBytes = (rows.width + 7) / 8;
    const auto padding = static_cast<std::uint8_t>(rows.width % 8 ? 0xFFu >> (rows.width % 8) : 0);
    for (std::size_t i = 0; i < rows.bytes.size(); ++i) {
      rows.bytes[i] = static_cast<std::uint8_t>(~rows.bytes[i]);
      if (i % rowBytes == rowBytes - 1) rows.bytes[i] |= padding;
    }
  }
  return rows;
}

// The scanner library unloads its backend at sane_exit, and the sanitizer
// build then cannot name the frames of what the backend itself keeps (its
// leaks are suppressed by the library's name). Holding the test backend
// mapped for the process keeps those frames named.
void KeepTestBackendMapped() {
  static const bool kept = [] {
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/sane/", "/usr/lib/aarch64-linux-gnu/sane/",
                            "/usr/lib64/sane/", "/usr/lib/sane/"})
      if (dlopen((std::string(dir) + "libsane-test.so.1").c_str(), RTLD_NOW | RTLD_NODELETE))
        return true;
    return false;
  }();
  (void)kept;
}

class Acquisition : public ::testing::Test {
 protected:
  void SetUp() override {
    KeepTestBackendMapped();
    Configure("test", "");
    setenv("SANE_CONFIG_DIR", m_config.Path().c_str(), 1);
    platform::SetScannerLibraryPath("libsane.so.1");
    SetSelectedScanSource("");
  }
  void TearDown() override {
    unsetenv("SANE_CONFIG_DIR");
    platform::SetScannerLibraryPath("libsane.so.1");
  }
  // dll.conf with `backends`, test.conf with a small grid and `extra`.
  void Configure(const std::string& backends, const std::string& extra) {
    std::ofstream(m_config.File("dll.conf")) << backends << "\n";
    std::ofstream(m_config.File("test.conf"))
        << "number_of_devices 2\nresolution 75\ntest-picture \"Grid\"\n"
           "tl_x 0.0\ntl_y 0.0\nbr_x 21.0\nbr_y 9.0\n"
        << extra;
  }
  void ExpectOnlyMessage(platform::StringId id) {
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    EXPECT_EQ(m_messages.Texts()[0], platform::LoadString(id));
    m_messages.Clear();
  }

  platform::testing::ScopedDir m_config;
  platform::ScriptedResponder m_messages;
};

TEST_F(Acquisition, ScansGrayAndBlackAndWhiteIntoTheTiffTheLibrarysClientSees) {
  struct Case {
    platform::ScanPixels pixels;
    const char* depth;
  } const cases[] = {{platform::ScanPixels::kGray, "8"},
                     {platform::ScanPixels::kBlackAndWhite, "1"}};
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    std::optional<std::string> path = AcquireCommand(c.pixels);
    ASSERT_TRUE(path);
    EXPECT_TRUE(m_messages.Texts().empty());
    paths.push_back(*path);
    Rows ours = ReadTiff(*path);
    Rows theirs = ReadScanimage(m_config.Path(), c.depth);
    EXPECT_EQ(ours.width, theirs.width);
    EXPECT_EQ(ours.height, theirs.height);
    EXPECT_EQ(ours.width, 62u);  // 21 mm at 75 dpi
    EXPECT_EQ(ours.bytes, theirs.bytes);
    // The grid has both black and white.
    EXPECT_NE(std::count(ours.bytes.begin(), ours.bytes.end(), 0), 0);
    EXPECT_NE(std::count(ours.bytes.begin(), ours.bytes.end(), 0xFF), 0);
  }
  // Two scans in a row: consecutive free names in the temporary directory.
  ASSERT_EQ(paths.size(), 2u);
  const auto number = [](const std::string& path) {
    return std::stoi(path.substr(path.rfind("Untitled") + 8));
  };
  EXPECT_EQ(number(paths[1]), number(paths[0]) + 1);
}

TEST_F(Acquisition, SelectSourceKeepsTheChoiceOrTheDefault) {
  std::vector<std::string> offered;
  EXPECT_EQ(SelectSourceCommand([&offered](const std::vector<platform::ScanSource>& sources) {
              for (const auto& s : sources) offered.push_back(s.name);
              return std::optional<std::size_t>(1);
            }),
            1);
  EXPECT_EQ(offered, (std::vector<std::string>{"test:0", "test:1"}));
  EXPECT_EQ(SelectedScanSource(), "test:1");
  EXPECT_TRUE(AcquireCommand());
  EXPECT_EQ(SelectSourceCommand([](const auto&) { return std::optional<std::size_t>(); }), 1);
  EXPECT_EQ(SelectedScanSource(), "test:0");
  EXPECT_TRUE(m_messages.Texts().empty());
}

TEST_F(Acquisition, EachFailureShowsItsMessageAndMakesNoFile) {
  // No library.
  platform::SetScannerLibraryPath("/nonexistent/libsane.so.1");
  EXPECT_FALSE(AcquireCommand());
  ExpectOnlyMessage(platform::IDS_SCANNER_LIBRARY_INIT);
  EXPECT_EQ(SelectSourceCommand([](const auto&) { return std::optional<std::size_t>(0); }), 0);
  ExpectOnlyMessage(platform::IDS_SCANNER_LIBRARY_INIT);
  platform::SetScannerLibraryPath("libsane.so.1");
  // A source that will not open, and no source at all.
  SetSelectedScanSource("test:9");
  EXPECT_FALSE(AcquireCommand());
  ExpectOnlyMessage(platform::IDS_SCANNER_DRIVER_INIT);
  SetSelectedScanSource("");
  Configure("", "");
  EXPECT_FALSE(AcquireCommand());
  ExpectOnlyMessage(platform::IDS_SCANNER_DRIVER_INIT);
  // A device that does not answer: the stand-in library's source offers
  // gray alone, and its device reports its cover open, jammed or busy.
  platform::SetScannerLibraryPath(platform::ProgramDir() + "../tests/libfake_scanner_library.so");
  for (const char* status : {"8", "6", "3"}) {
    setenv("FAKE_SCANNER_START_STATUS", status, 1);
    EXPECT_FALSE(AcquireCommand(platform::ScanPixels::kBlackAndWhite));
    ExpectOnlyMessage(platform::IDS_SCANNER_OFFLINE);
  }
  unsetenv("FAKE_SCANNER_START_STATUS");
}

}  // namespace
}  // namespace app
