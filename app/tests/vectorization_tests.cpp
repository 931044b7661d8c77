// The vectorization driver with stand-in converters (and the real Chainer):
// the job file and RLC copy they find, how the driver judges them, the
// messages, the loaded result, and that no file of a run survives it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "app/vectorization.h"
#include "converters/chainer/tests/vrt_bytes.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/spawn.h"
#include "platform/string_table.h"
#include "platform/test_support.h"
#include "raster/raster_factory.h"
#include "raster/rlc_codec.h"
#include "raster/tests/save_raster_fixtures.h"
#include "vector/key_stream.h"

namespace app {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs RunVectorization on a small raster with programs put in place of Tracer and Chainer, and
// checks the outcome, the messages, the image and the temporary directory afterwards. Each program
// is a link in a program directory made for the test, with a file beside it that says how to
// behave and another that holds its output. The programs leave what they found next to those
// links, because their work directory is gone when the driver returns. The program directory is a
// setting of the whole process, so the fixture swaps it in and puts it back. Two tests stand apart
// from the fixture: one for the job file's bytes and one for the real Tracer.
std::string OwnFolder() {
  char buffer[4096];
  // readlink writes no ending zero, so the length has to be used; one byte is held back from the
  // buffer size.
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // A failed call returns -1, which gives an empty path and then an empty folder.
  std::string path(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
  return path.substr(0, path.rfind('/') + 1);
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* handle = opendir(dir.c_str());
  // A directory that cannot be opened gives an empty list, because the null handle ends the loop
  // at once.
  while (dirent* entry = handle ? readdir(handle) : nullptr) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (handle) closedir(handle);
  return names;
}

// Work directories of runs left in the temporary directory.
std::vector<std::string> LeftoverRuns() {
  std::vector<std::string> runs;
  for (const std::string& name : Entries(platform::TmpDir())) {
    // rfind from position 0 can match only at the start, which makes this a test for the prefix.
    if (name.rfind("vectorize-", 0) == 0) runs.push_back(name);
  }
  return runs;
}

// A VEC file of a `width` × `height` image with one polyline from (0, 0) to (8, 4).
Bytes VecFile(int width, int height) {
  // The header takes 256 bytes and stays plain, with the magic text at 0 and the sizes at 20 and
  // 22.
  Bytes file(256, 0);
  const std::string magic = "Lumo 4.5";
  std::copy(magic.begin(), magic.end(), file.begin());
  chainer::testing::Put16(file, 20, width);
  chainer::testing::Put16(file, 22, height);
  // Coordinates are 16-bit, low byte first: the four zeros after S are the start (0, 0), and 8, 0,
  // 4, 0 after L are the end (8, 4).
  Bytes body{'P', 2, 'S', 0, 0, 0, 0, 'L', 8, 0, 4, 0, 'e'};
  // Works in place and has to come before the append, since only the body is scrambled and not the
  // header.
  vec::ScrambleBody(body);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// What Install sets up for one converter: the action it is told, the bytes it copies to its
// output, and whether it can be started at all.
struct Behaviour {
  const char* action;  // "write", "nothing", "kill", "term"; nullptr: no such program
  Bytes output;
  bool executable = true;
};

// Gives each test an empty program directory, a 64 × 40 one-bit raster opened from an RLC file,
// and an image already loaded from another drawing.
class VectorizationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be read before the directory is replaced; TearDown and InstallRealChainer both need
    // the old one.
    m_savedProgramDir = platform::ProgramDir();
    platform::SetProgramDir(m_programs.Path());
    raster::testing::Picture picture = raster::testing::Drawing(64, 40, 1);
    m_rasterPath = m_files.File("scan.rlc");
    ASSERT_EQ(raster::WriteRlcFile(m_rasterPath, picture.Source()),
              raster::RasterWriteStatus::kDone);
    m_raster = raster::CreateRasterImage("rlc");
    ASSERT_EQ(m_raster->Open(m_rasterPath), 1);
    // 10 × 10 with a path of its own, so that a test can tell an untouched image from a new 64 ×
    // 40 or untitled one.
    ASSERT_EQ(m_image.LoadBytes(VecFile(10, 10), "/drawings/old.vec"), 1);
  }
  void TearDown() override { platform::SetProgramDir(m_savedProgramDir); }

  // Sets up one program. An ASSERT that fails in here leaves only this function, and the test goes
  // on.
  void Install(const char* name, const Behaviour& behaviour) {
    std::string path = m_programs.File(name);
    // With no action nothing is created, so the driver finds no program under this name.
    if (!behaviour.action) return;
    if (behaviour.executable) {
      ASSERT_EQ(symlink((OwnFolder() + "vectorize_stand_in").c_str(), path.c_str()), 0);
    } else {
      // An ordinary file in the program's place; the test that uses it expects EACCES from the
      // start.
      ASSERT_TRUE(platform::WriteFileAtomically(path, Bytes{'#', '!'}));
    }
    std::string action = behaviour.action;
    ASSERT_TRUE(platform::WriteFileAtomically(path + ".do", Bytes(action.begin(), action.end())));
    ASSERT_TRUE(platform::WriteFileAtomically(path + ".out", behaviour.output));
  }
  // The real Chainer of the build as the program directory's Chainer.
  void InstallRealChainer() {
    // ProgramDir() already names the test's own directory by now, so the build's Chainer is found
    // through the saved one.
    ASSERT_EQ(symlink((m_savedProgramDir + "Chainer").c_str(), m_programs.File("Chainer").c_str()),
              0);
  }
  std::optional<Bytes> Seen(const char* program, const char* what) {
    return platform::ReadWholeFile(m_programs.File(program) + ".seen-" + what);
  }
  // Gives an empty text for a missing file, so the text checks that follow fail instead of reading
  // through an empty optional.
  std::string SeenText(const char* program, const char* what) {
    std::optional<Bytes> bytes = Seen(program, what);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }

  std::string m_savedProgramDir;
  platform::testing::ScopedDir m_programs;
  platform::testing::ScopedDir m_files;
  std::string m_rasterPath;
  std::unique_ptr<raster::CRasterImage> m_raster;
  CVecImage m_image;
};

TEST(JobFile, HoldsThePathTheUpwardRegionAndTheScreenPoint) {
  VectorizationJob job{10, 20, 110, 220, true, -5, 700};
  std::optional<std::array<std::uint8_t, kJobFileBytes>> bytes =
      BuildJobFile(job, "/tmp/w/$$$.rlc", 1000);
  ASSERT_TRUE(bytes);
  // The path sits at the start and the numbers begin at 256; every byte not set below must be
  // zero, as the comparison covers the whole file.
  Bytes expected(1024, 0);
  std::string path = "/tmp/w/$$$.rlc";
  std::copy(path.begin(), path.end(), expected.begin());
  // A selection from (10, 20) to (110, 220) of an image 1000 pixels high: left 10, bottom
  // 1000 − 1 − 220 = 779, right 110, top 1000 − 1 − 20 = 979.
  chainer::testing::Put16(expected, 256, 10);
  chainer::testing::Put16(expected, 258, 779);
  chainer::testing::Put16(expected, 260, 110);
  chainer::testing::Put16(expected, 262, 979);
  // The flag for double size, the fifth value of the job.
  expected[265] = 1;
  // The screen point may be negative.
  chainer::testing::Put16(expected, 266, -5);
  chainer::testing::Put16(expected, 268, 700);
  EXPECT_EQ(Bytes(bytes->begin(), bytes->end()), expected);
  // 256 letters would reach the offset where the region begins, with no zero byte in between, so
  // the job is refused rather than cut.
  EXPECT_FALSE(BuildJobFile(job, std::string(256, 'a'), 1000));
}

TEST_F(VectorizationTest, LoadsTheResultAsAnUntitledModifiedImage) {
  Install("Tracer", {"write", Bytes{1, 2, 3}});
  Install("Chainer", {"write", VecFile(64, 40)});
  platform::ScriptedResponder messages;
  VectorizationJob job{2, 3, 50, 30, false, 400, 300};
  EXPECT_EQ(RunVectorization(*m_raster, job, m_image), VectorizationOutcome::kLoaded);
  EXPECT_TRUE(messages.Texts().empty());
  EXPECT_EQ(m_image.Path(), "");
  EXPECT_TRUE(m_image.IsModified());
  EXPECT_EQ(m_image.Resolution(), 300u);
  EXPECT_EQ(m_image.Width(), 64);
  EXPECT_EQ(m_image.CountObjects().lines, 1);

  // What the converters found: the job and the RLC copy in their private current directory.
  std::string seenDir = SeenText("Tracer", "dir");
  // The listing starts with the current directory on a line of its own, followed by one name per
  // line.
  std::string workDir = seenDir.substr(0, seenDir.find('\n'));
  EXPECT_EQ(workDir.rfind(platform::TmpDir() + "vectorize-", 0), 0u) << workDir;
  // The directory's name is known only after the run, so the expected job is built from what
  // Tracer saw; 40 is the raster's height.
  std::optional<std::array<std::uint8_t, kJobFileBytes>> expectedJob =
      BuildJobFile(job, workDir + "/$$$.rlc", 40);
  EXPECT_EQ(Seen("Tracer", "job"), Bytes(expectedJob->begin(), expectedJob->end()));
  std::string copy = m_files.File("copy.rlc");
  // The raster writes its own copy to compare with, so the test does not depend on the RLC bytes
  // themselves.
  ASSERT_EQ(m_raster->WriteRlc(copy, false), 1);
  EXPECT_EQ(Seen("Tracer", "rlc"), platform::ReadWholeFile(copy));
  std::string chainerDir = SeenText("Chainer", "dir");
  // The newlines on both sides make the whole name match, so a leftover .rrr.vrt.part would not
  // pass for it.
  EXPECT_NE(chainerDir.find("\nrrr.vrt\n"), std::string::npos) << chainerDir;
  EXPECT_TRUE(LeftoverRuns().empty());
}

TEST_F(VectorizationTest, DoubleSizeDoublesTheCopyAndSaysSoInTheJob) {
  Install("Tracer", {"write", Bytes{1}});
  Install("Chainer", {"write", VecFile(64, 40)});
  platform::ScriptedResponder messages;
  // The region stays in pixels of the original raster, 0 to 63 and 0 to 39, although the copy is
  // doubled.
  EXPECT_EQ(RunVectorization(*m_raster, {0, 0, 63, 39, true, 0, 0}, m_image),
            VectorizationOutcome::kLoaded);
  EXPECT_EQ((*Seen("Tracer", "job"))[265], 1);
  std::string copy = m_files.File("double.rlc");
  ASSERT_EQ(m_raster->WriteRlc(copy, true), 1);
  EXPECT_EQ(Seen("Tracer", "rlc"), platform::ReadWholeFile(copy));
}

TEST_F(VectorizationTest, EveryFailureTellsTheUserAndLeavesTheImageAndNoFiles) {
  const std::string interrupted = platform::LoadString(platform::IDS_VECTORIZATION_INTERRUPTED);
  // Output alone does not make a run good: a converter killed after writing counts as interrupted.
  // Exit status 1 has the same outcome as a stop by the user, and only the message tells them
  // apart.
  struct Case {
    const char* name;
    Behaviour tracer, chainer;
    VectorizationOutcome outcome;
    std::string message;
  } cases[] = {
      {"Tracer stopped: no rrr.vrt",
       {"nothing", {}},
       {"write", VecFile(64, 40)},
       VectorizationOutcome::kInterrupted,
       interrupted},
      {"Tracer killed by SIGTERM",
       {"term", {}},
       {"write", VecFile(64, 40)},
       VectorizationOutcome::kInterrupted,
       interrupted},
      {"Tracer killed after writing",
       {"kill", {1}},
       {"write", VecFile(64, 40)},
       VectorizationOutcome::kInterrupted,
       interrupted},
      {"Chainer stopped: no rrr.vec",
       {"write", {1}},
       {"nothing", {}},
       VectorizationOutcome::kInterrupted,
       interrupted},
      // A failure status without output is a failure, not the user's stop.
      {"Chainer failed",
       {"write", {1}},
       {"fail", {}},
       VectorizationOutcome::kInterrupted,
       platform::FormatString(platform::IDS_CONVERTER_FAILED, "Chainer", 1)},
      {"Chainer killed after writing",
       {"write", {1}},
       {"kill", VecFile(64, 40)},
       VectorizationOutcome::kInterrupted,
       interrupted},
      // "error code 2" told nobody what was missing or where it was looked for.
      {"no Tracer program",
       {nullptr, {}},
       {"write", VecFile(64, 40)},
       VectorizationOutcome::kCannotStart,
       platform::FormatString(platform::IDS_CONVERTER_MISSING, "Tracer",
                              (m_programs.Path() + "Tracer").c_str())},
      {"Chainer not executable",
       {"write", {1}},
       {"write", {}, false},
       VectorizationOutcome::kCannotStart,
       platform::FormatString(platform::IDS_VECTORIZATION_FAILED, EACCES)},
  };
  // Taken once before the loop, so that damage done in any case also shows in those after it.
  const Bytes before = m_image.VecFileBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's programs with their notes. symlink() fails when the name exists,
    // and an old program would spoil the case that needs none.
    for (const std::string& name : Entries(m_programs.Path()))
      unlink(m_programs.File(name).c_str());
    Install("Tracer", c.tracer);
    Install("Chainer", c.chainer);
    platform::ScriptedResponder messages;
    EXPECT_EQ(RunVectorization(*m_raster, {0, 0, 63, 39, false, 0, 0}, m_image), c.outcome);
    // Exactly one message: a failure reported twice would fail here as well.
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(m_image.VecFileBytes(), before);
    EXPECT_EQ(m_image.Path(), "/drawings/old.vec");
    EXPECT_TRUE(LeftoverRuns().empty());
  }
}

TEST_F(VectorizationTest, AnUnreadableResultGivesAnEmptyImageOfTheRastersSize) {
  Install("Tracer", {"write", Bytes{1}});
  // Shorter than the 256 bytes of a VEC header and without its magic text.
  Install("Chainer", {"write", Bytes(100, 7)});
  platform::ScriptedResponder messages;
  EXPECT_EQ(RunVectorization(*m_raster, {0, 0, 63, 39, false, 0, 0}, m_image),
            VectorizationOutcome::kUnreadable);
  EXPECT_EQ(messages.Texts(),
            std::vector<std::string>{platform::LoadString(platform::IDS_ERROR_READING_INPUT)});
  // The size comes from the raster, as the image was 10 × 10 before and the result could not be
  // read.
  EXPECT_EQ(m_image.Width(), 64);
  EXPECT_EQ(m_image.Height(), 40);
  EXPECT_EQ(m_image.CountObjects().polylines, 0);
  EXPECT_EQ(m_image.Path(), "");
  EXPECT_TRUE(LeftoverRuns().empty());
}

TEST_F(VectorizationTest, RunsTheRealChainerOnTheRawStrokes) {
  // Tracer's stand-in hands over one stroke: the right-angle corner of Chainer's tests,
  // 80 units along and up from (0, 0).
  std::vector<std::pair<int, int>> corner;
  // Points 8 units apart: eleven from (0, 0) to (80, 0), then ten up to (80, 80). The second loop
  // starts at 1 so that the corner is not entered twice.
  for (int i = 0; i <= 10; ++i) corner.push_back({8 * i, 0});
  for (int j = 1; j <= 10; ++j) corner.push_back({80, 8 * j});
  Bytes vrt = chainer::testing::FileBytes(
      64, 40, false,
      {chainer::testing::RecordBytes("PPPP", 8, 0, 0, chainer::testing::SidesAlong(corner))});
  Install("Tracer", {"write", vrt});
  InstallRealChainer();
  platform::ScriptedResponder messages;
  EXPECT_EQ(RunVectorization(*m_raster, {0, 0, 63, 39, false, 0, 0}, m_image),
            VectorizationOutcome::kLoaded);
  EXPECT_TRUE(messages.Texts().empty());
  VecObjectCounts counts = m_image.CountObjects();
  // The 21 points must come down to one polyline of two lines, one for each leg of the corner.
  EXPECT_EQ(counts.polylines, 1);
  EXPECT_EQ(counts.lines, 2);
  // The origin ⌊W/4⌋, ⌊H/4⌋ places the region in the image.
  EXPECT_EQ(m_image.OriginX(), 16);
  EXPECT_EQ(m_image.OriginY(), 10);
  EXPECT_TRUE(LeftoverRuns().empty());
}

TEST(RealTracer, ARunWithoutItsJobExitsWithAFailureAndNoOutput) {
  // Tracer used to exit with 0 whatever happened, so a run that could not
  // write its strokes (a full disk) read as the user's stop.
  platform::testing::ScopedDir work;
  // The test does not use the fixture, so ProgramDir() still names the build's own directory. The
  // work directory is new and holds no job file.
  platform::SpawnResult result =
      platform::SpawnAndWait(platform::ProgramDir() + "Tracer", {}, work.Path());
  ASSERT_TRUE(result.started);
  // The program has to end by itself; death by a signal would also leave no output, but would not
  // count as an exit.
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_FALSE(platform::FileExists(work.File("rrr.vrt")));
}

}  // namespace
}  // namespace app
