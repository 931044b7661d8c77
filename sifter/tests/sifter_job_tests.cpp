// The Sifter program in its work directory: the result matrix it leaves,
// and the hostile job and matrix files it refuses without leaving one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/spawn.h"
#include "platform/test_support.h"
#include "sifter/sifter_job.h"
#include "vector/key_stream.h"

namespace sifter {
namespace {

// Builds small gray matrices by hand, puts them with a job file into a fresh directory for each
// fixture test, and checks what the job leaves there. Some tests start the Sifter program and look
// at its exit code; others call RunSifterJob in this process, where the error text can be
// compared. The last test needs no files and feeds altered bytes straight to DecodeResultMatrix.
std::vector<std::uint8_t> Matrix(std::uint32_t width, std::uint32_t height,
                                 const std::vector<std::uint8_t>& pixels) {
  // The size follows the pixels given, not width × height, so a test can build a matrix whose
  // header promises more than it holds.
  std::vector<std::uint8_t> bytes(256 + pixels.size(), 0);
  bytes[0] = static_cast<std::uint8_t>(width);
  bytes[1] = static_cast<std::uint8_t>(width >> 8);
  bytes[2] = static_cast<std::uint8_t>(height);
  bytes[3] = static_cast<std::uint8_t>(height >> 8);
  std::copy(pixels.begin(), pixels.end(), bytes.begin() + 256);
  return bytes;
}

class SifterRun : public ::testing::Test {
 protected:
  // The gray matrix is named file/curr1.$$$, so its folder must exist before Put writes it.
  void SetUp() override { ASSERT_EQ(mkdir(m_dir.File("file").c_str(), 0700), 0); }
  void Put(const std::string& name, std::span<const std::uint8_t> bytes) {
    ASSERT_TRUE(platform::WriteFileAtomically(m_dir.File(name), bytes));
  }
  void PutJob(const SifterParams& params) {
    auto bytes = EncodeBinCfg(params, 10, 20);
    Put(kBinCfgName, bytes);
  }
  // No arguments are passed: the program has only the directory to find its job by.
  platform::SpawnResult RunProgram() {
    return platform::SpawnAndWait(platform::ProgramDir() + "Sifter", {}, m_dir.Path());
  }
  bool ResultExists() const { return platform::FileExists(m_dir.File(kResultMatrixName)); }

  platform::testing::ScopedDir m_dir;
};

TEST_F(SifterRun, LeavesTheScrambledResultOfTheMatrix) {
  // 13 × 3 with ink in the middle row; an odd width checks that the key
  // stream runs on across rows.
  std::vector<std::uint8_t> pixels(39, 230);
  // Nine pixels, indices 15 … 23. That is more than the default P3 and P4 of 5, so the stroke is
  // not removed as a spot.
  for (std::size_t x = 2; x < 11; ++x) pixels[13 + x] = 15;
  PutJob(SifterParams::Defaults());
  Put(kGrayMatrixName, Matrix(13, 3, pixels));
  platform::SpawnResult run = RunProgram();
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 0);
  std::optional<std::vector<std::uint8_t>> bytes =
      platform::ReadWholeFile(m_dir.File(kResultMatrixName));
  ASSERT_TRUE(bytes);
  // One byte a pixel after the 256-byte header, with no padding for the odd width.
  ASSERT_EQ(bytes->size(), 256u + 39u);
  EXPECT_EQ((*bytes)[0], 13);
  EXPECT_EQ((*bytes)[2], 3);
  // Unscrambled by hand with the key stream: 0 on the ink, 255 elsewhere.
  std::vector<std::uint8_t> body(bytes->begin() + 256, bytes->end());
  // Works in place on a copy without the header, so *bytes stays scrambled for DecodeResultMatrix
  // below.
  vec::UnscrambleBody(body);
  for (std::size_t i = 0; i < 39; ++i) EXPECT_EQ(body[i], pixels[i] == 15 ? 0 : 255) << i;
  std::string error;
  std::optional<GrayPicture> decoded = DecodeResultMatrix(*bytes, &error);
  ASSERT_TRUE(decoded) << error;
  EXPECT_EQ(decoded->pixels, body);
}

TEST_F(SifterRun, TakesAMatrixOfLevelsUpToFifteenAsAFourBitImage) {
  // The matrix writer's form of a 4-bit image: paper 14, ink 2.
  std::vector<std::uint8_t> pixels(30 * 10, 14);
  // Two rows of 20 pixels, again too large for a spot. At 17 gray levels a step, the paper is 238
  // and the ink 34.
  for (std::size_t x = 5; x < 25; ++x) pixels[5 * 30 + x] = pixels[6 * 30 + x] = 2;
  PutJob(SifterParams::Defaults());
  Put(kGrayMatrixName, Matrix(30, 10, pixels));
  std::string error;
  ASSERT_TRUE(RunSifterJob(m_dir.Path(), &error)) << error;
  std::optional<std::vector<std::uint8_t>> bytes =
      platform::ReadWholeFile(m_dir.File(kResultMatrixName));
  ASSERT_TRUE(bytes);
  std::optional<GrayPicture> result = DecodeResultMatrix(*bytes, &error);
  ASSERT_TRUE(result);
  // Compared by level: the result must be full 0 and 255, not levels up to 15.
  for (std::size_t i = 0; i < pixels.size(); ++i)
    EXPECT_EQ(result->pixels[i], pixels[i] == 2 ? 0 : 255) << i;
}

TEST_F(SifterRun, RefusesHostileJobsAndMatricesLeavingNoResult) {
  std::vector<std::uint8_t> pixels(100, 200);
  SifterParams outOfRange = SifterParams::Defaults();
  // One above the top of P2's range. EncodeBinCfg does not check it, so the refusal has to come
  // from the reading side.
  outOfRange.p[2] = 256;
  auto good = EncodeBinCfg(SifterParams::Defaults());
  auto bad = EncodeBinCfg(outOfRange);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> job;  // empty: no job file
    // Empty likewise means that no matrix file is put.
    std::vector<std::uint8_t> matrix;
    const char* expected;
  } const cases[] = {
      {"no job file", {}, Matrix(10, 10, pixels), "Can't read"},
      {"short job file",
       {good.begin(), good.begin() + 50},
       Matrix(10, 10, pixels),
       "holds 50 bytes"},
      {"out of range", {bad.begin(), bad.end()}, Matrix(10, 10, pixels), "P2 is 256"},
      {"no matrix", {good.begin(), good.end()}, {}, "Can't read file/curr1.$$$"},
      {"short header", {good.begin(), good.end()}, std::vector<std::uint8_t>(100, 0), "header"},
      {"zero width", {good.begin(), good.end()}, Matrix(0, 10, pixels), "names no pixels"},
      {"truncated", {good.begin(), good.end()}, Matrix(20, 10, pixels), "holds 100 pixels of 200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files of the case before would otherwise stand in for the ones this case leaves out. For the
    // first case there is nothing to delete, so the result is not checked.
    unlink(m_dir.File(kBinCfgName).c_str());
    unlink(m_dir.File(kGrayMatrixName).c_str());
    if (!c.job.empty()) Put(kBinCfgName, c.job);
    if (!c.matrix.empty()) Put(kGrayMatrixName, c.matrix);
    std::string error;
    EXPECT_FALSE(RunSifterJob(m_dir.Path(), &error));
    // Only a fragment is looked for, which ties the refusal to this case's cause and leaves the
    // rest of the sentence free.
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_FALSE(ResultExists());
  }
  // The program says so too, and fails.
  platform::SpawnResult run = RunProgram();
  // The directory still holds the last case's files, a good job and the truncated matrix, so that
  // is what the program refuses here.
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(ResultExists());
}

TEST(ResultMatrix, RefusesTruncatedAndEmptyResults) {
  std::vector<std::uint8_t> mask(12, 255);
  std::vector<std::uint8_t> bytes = EncodeResultMatrix(4, 3, mask);
  std::string error;
  ASSERT_TRUE(DecodeResultMatrix(bytes, &error));
  // The header still says 4 × 3 = 12, but 11 pixels follow it.
  bytes.pop_back();
  EXPECT_FALSE(DecodeResultMatrix(bytes, &error));
  EXPECT_NE(error.find("holds 11 pixels of 12"), std::string::npos) << error;
  // Ten bytes do not even fill the 256-byte header.
  EXPECT_FALSE(DecodeResultMatrix(std::span(bytes).first(10), &error));
  // Encoded afresh, so that the missing pixel cannot be the cause of the next refusal.
  bytes = EncodeResultMatrix(4, 3, mask);
  // The low byte of the height; the high byte is 0 for a height of 3, so the header now says 4 ×
  // 0.
  bytes[2] = 0;
  EXPECT_FALSE(DecodeResultMatrix(bytes, &error));
}

}  // namespace
}  // namespace sifter
