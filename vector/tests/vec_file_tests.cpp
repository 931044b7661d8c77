// The VEC file: the three header layouts, the written header byte by byte,
// round trips, refused bodies and saves that never lose the previous file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_dialog.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/test_support.h"
#include "vector/tests/vec_test_support.h"

namespace {

using vectest::Bytes;
using vectest::Layout;

// Text shown when a load is refused. The tests compare the whole list of shown messages with it,
// so a second message fails them just as a missing one does.
const char kReadError[] = "Error while reading input file";

// A body with every kind of record and entry, a deleted-looking first byte
// excluded (bodies hold present records only).
Bytes MixedBody() {
  // Six records in a fixed order. Tests join the present records of an image and compare them with
  // this body, so a record that is dropped, reordered or given a wrong length shows up.
  vec::RecordBuilder builder;
  builder.Polyline(6)
      .Start(10, 20)
      .Line(300, 20)
      .Bulge(-4142, 300, 200)
      .ArcByCentre(false, 150, 200, 0, 200)
      .End();
  builder.Region(0).Start(-5, -5).Line(5, -5).Line(5, 5).ArcByCentre(true, 0, 0, -5, -5).End();
  builder.Circle(4, 100, 500, -600);
  // The centre sits at both ends of the signed 16-bit coordinate range.
  builder.SolidCircle(2, 7, -32768, 32767);
  // A start with no entry after it is still a complete polyline: one vertex, no line.
  builder.Polyline(2).Start(1, 1).End();
  builder.Byte('Z').Byte(0);  // an unknown kind: a 2-byte record
  return builder.Take();
}

// Fixture with a folder object and file helpers, built anew for each test. The helpers go through
// the platform layer and not through the image class, so a test can check the bytes on disk
// independently of the code that loads and saves them.
struct TempFiles : ::testing::Test {
  platform::testing::ScopedDir dir;
  // Runs even when an ASSERT has ended the test body early, so an injected fault cannot reach the
  // next test's file calls.
  void TearDown() override { platform::faults::Clear(); }
  // Uses EXPECT because the ASSERT macros need a function that returns void. After a failed write
  // the path is still returned and the test goes on.
  std::string Write(const std::string& name, const Bytes& bytes) {
    std::string path = dir.File(name);
    EXPECT_TRUE(platform::WriteFileAtomically(path, bytes));
    return path;
  }
  // A file that cannot be read comes back as empty bytes, so the caller's size or content check
  // fails on it. A file that is really empty looks the same.
  static Bytes Read(const std::string& path) {
    return platform::ReadWholeFile(path).value_or(Bytes{});
  }
};

using VecFileTest = TempFiles;

TEST_F(VecFileTest, ReadsEveryHeaderLayout) {
  struct Case {
    const char* name;
    Layout layout;
    int version;
    // Tells whether the header carries an origin. If not, the loader must leave the origin set
    // before the load.
    bool takesOrigin;
  } cases[] = {{"4.5 scrambled", Layout::V45, 45, true},
               {"4.1 plain", Layout::V41, 41, true},
               {"old layout", Layout::Old, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected size, resolution, colours, options and origin below are the default values of
    // this struct, so a change of those defaults must be followed here and in the round-trip test.
    vectest::HeaderFields fields;
    std::string path = Write("layout.vec", vectest::MakeVecFile(c.layout, fields, MixedBody()));
    CVecImage image;
    image.SetOrigin(7, 9);  // an old-layout file keeps the origin the image had
    // An ASSERT, since the checks after it say nothing about the layout if the load itself failed.
    ASSERT_EQ(image.Load(path), 1);
    EXPECT_EQ(image.FileVersion(), c.version);
    EXPECT_EQ(image.Width(), 640);
    EXPECT_EQ(image.Height(), 480);
    EXPECT_EQ(image.Resolution(), 200u);
    EXPECT_EQ(image.GetColor(CVecImage::kLineColor), platform::Rgb(1, 2, 3));
    EXPECT_EQ(image.GetColor(CVecImage::kVertexColor), platform::Rgb(10, 11, 12));
    EXPECT_FALSE(image.Option(CVecImage::kWideLines));
    EXPECT_TRUE(image.Option(CVecImage::kFillLines));
    EXPECT_TRUE(image.Option(CVecImage::kColorLines));
    EXPECT_FALSE(image.Option(CVecImage::kShowVertices));
    EXPECT_EQ(image.OriginX(), c.takesOrigin ? -12 : 7);
    EXPECT_EQ(image.OriginY(), c.takesOrigin ? 34 : 9);
    // Ky is derived from height and origin: 960 - 34 - 2 = 924 where the header gives the origin,
    // 960 - 9 - 2 = 949 where the old one stays.
    EXPECT_EQ(image.Ky(), 2 * 480 - image.OriginY() - 2);
    EXPECT_EQ(image.Path(), path);
    EXPECT_EQ(vectest::Concat(vectest::PresentRecords(image)), MixedBody());
    EXPECT_FALSE(image.IsModified());
    vectest::ExpectInvariants(image);
  }
}

TEST_F(VecFileTest, MagicIsComparedOverSixteenBytes) {
  // "Lumo 4.5" followed by anything but zeros is the old layout, body unscrambled.
  Bytes file = vectest::MakeVecFile(Layout::V45, {}, {});
  Bytes body = vectest::LineRecord(1, 2, 3, 4);
  file.resize(256);
  file[8] = ' ';
  file[4] = 100;  // old-layout width
  file[5] = 0;
  // The body is appended as plain records. Were it run through the key stream on loading, the
  // comparison at the end would fail.
  file.insert(file.end(), body.begin(), body.end());
  CVecImage image;
  ASSERT_EQ(image.LoadBytes(file, "x.vec"), 1);
  // Version 0 is what the image reports for the old layout, which has no version number of its
  // own.
  EXPECT_EQ(image.FileVersion(), 0);
  EXPECT_EQ(image.Width(), 100);
  EXPECT_EQ(vectest::Concat(vectest::PresentRecords(image)), body);
}

TEST_F(VecFileTest, ResolutionBelowTenReadsAs300) {
  // 9 and 10 are the two sides of the limit: 9 is replaced by 300, while 10 is kept as it is.
  for (int resolution : {0, 9, 10}) {
    SCOPED_TRACE(resolution);
    vectest::HeaderFields fields;
    fields.resolution = resolution;
    CVecImage image;
    ASSERT_EQ(image.LoadBytes(vectest::MakeVecFile(Layout::V41, fields, {}), ""), 1);
    EXPECT_EQ(image.Resolution(), resolution < 10 ? 300u : 10u);
  }
}

TEST_F(VecFileTest, WrittenHeaderHasEveryFieldAtItsOffset) {
  CVecImage image;
  // Set before the image is created on purpose or not, the origin survives Load(width, height):
  // the written header must still hold it.
  image.SetOrigin(-300, 1234);
  // The height 0xFEDC is above 32767, so this also checks that the size fields are treated as
  // unsigned 16-bit numbers.
  ASSERT_EQ(image.Load(0x1234, 0xFEDC), 1);
  image.SetResolution(600);
  image.SetColors({platform::Rgb(0x11, 0x12, 0x13), platform::Rgb(0x21, 0x22, 0x23),
                   platform::Rgb(0x31, 0x32, 0x33), platform::Rgb(0x41, 0x42, 0x43)});
  // Wide lines start switched on and shown vertices switched off, so the two toggles turn the
  // option bytes into 0, 1, 0, 1.
  image.ToggleOption(CVecImage::kWideLines);
  image.ToggleOption(CVecImage::kShowVertices);
  Bytes file = image.VecFileBytes();
  ASSERT_EQ(file.size(), 256u);
  // Starts from zeros, so each byte that no field below covers must be written as zero, including
  // the rest of the magic and everything from offset 46 on.
  Bytes expected(256, 0);
  const char magic[] = "Lumo 4.5";
  // Copies the eight characters without the terminator; the bytes after them are zero already.
  std::copy(magic, magic + 8, expected.begin());
  struct Field {
    std::size_t offset;
    Bytes bytes;
  } fields[] = {
      {20, {0x34, 0x12, 0xDC, 0xFE, 0x58, 0x02}},  // W, H, resolution 600
      {26, {0x11, 0x12, 0x13, 0x21, 0x22, 0x23, 0x31, 0x32, 0x33, 0x41, 0x42, 0x43}},  // colours
      {38, {0, 1, 0, 1}},              // display options
      {42, {0xD4, 0xFE, 0xD2, 0x04}},  // Ox = −300, Oy = 1234
  };
  // The fields follow each other without gaps: 20 + 6 = 26, 26 + 12 = 38, 38 + 4 = 42. Numbers are
  // stored low byte first, so 600 = 0x0258 becomes 58 02 and -300 = 0xFED4 becomes D4 FE.
  for (const Field& field : fields)
    std::copy(field.bytes.begin(), field.bytes.end(),
              expected.begin() + static_cast<long>(field.offset));
  EXPECT_EQ(file, expected);
}

TEST_F(VecFileTest, WriteAndReadBackKeepsEveryRecord) {
  // Also a body long enough for the key stream's accumulator to wrap around.
  Bytes longBody;
  // 5000 records of 13 bytes make 65000 bytes. The negative coordinates and the widths 0 to 255
  // bring many different byte values into the body.
  for (int i = 0; i < 5000; ++i) {
    Bytes line = vectest::LineRecord(i, -i, i * 3, i / 2, i % 256);
    longBody.insert(longBody.end(), line.begin(), line.end());
  }
  for (const Bytes& body : {Bytes{}, MixedBody(), longBody}) {
    SCOPED_TRACE(body.size());
    CVecImage image;
    // The source is a plain 4.1 file, yet the image writes layout 4.5, which is why the reread
    // version is 45 and not 41.
    ASSERT_EQ(image.LoadBytes(vectest::MakeVecFile(Layout::V41, {}, body), ""), 1);
    Bytes written = image.VecFileBytes();
    EXPECT_EQ(written.size(), 256 + body.size());
    CVecImage reread;
    ASSERT_EQ(reread.LoadBytes(written, ""), 1);
    EXPECT_EQ(reread.FileVersion(), 45);
    EXPECT_EQ(vectest::Concat(vectest::PresentRecords(reread)), body);
    EXPECT_EQ(reread.OriginX(), -12);
    EXPECT_EQ(reread.GetColor(CVecImage::kArcColor), platform::Rgb(4, 5, 6));
    // The written body is the key stream over the plain records, as every reader expects.
    Bytes plain(written.begin() + 256, written.end());
    // Works in place and takes the body alone: the 256 header bytes are cut off first, because the
    // key stream begins with the first body byte.
    vec::UnscrambleBody(plain);
    EXPECT_EQ(plain, body);
  }
}

TEST_F(VecFileTest, WrittenBodyHoldsOnlyPresentRecordsAcrossChunks) {
  CVecImage image;
  ASSERT_EQ(image.LoadBytes(vectest::MakeVecFile(Layout::V45, {}, MixedBody()), ""), 1);
  // A loaded body lies in chunk 0, so this reference names its first record, the polyline of width
  // 6.
  vec::RecordRef first = vec::MakeRef(0, 0);
  Bytes moved = vectest::LineRecord(7, 7, 8, 8);
  // Replacing marks the old record in chunk 0 as deleted and appends the new one to chunk 1. The
  // writer must therefore skip a record in one chunk and go on into the next.
  vectest::ReplaceRecord(image, first, moved);
  Bytes added = vectest::LineRecord(1, 1, 2, 2, 10);
  vectest::AddRecord(image, added);
  std::vector<Bytes> expected = vectest::PresentRecords(image);
  // Present records come in storage order, so the record added last is the last one in the list.
  ASSERT_EQ(expected.back(), added);
  CVecImage reread;
  ASSERT_EQ(reread.LoadBytes(image.VecFileBytes(), ""), 1);
  // Compares lists of records and not joined bytes, so the boundaries between records must agree
  // too.
  EXPECT_EQ(vectest::PresentRecords(reread), expected);
}

TEST_F(VecFileTest, FilesOf255And256Bytes) {
  platform::ScriptedResponder messages;
  CVecImage image;
  Bytes empty = vectest::MakeVecFile(Layout::V45, {}, {});
  ASSERT_EQ(image.Load(Write("256.vec", empty)), 1);
  EXPECT_EQ(image.Width(), 640);
  EXPECT_EQ(image.CountObjects().polylines, 0);
  EXPECT_EQ(image.ChunkUsed(0), 0u);
  EXPECT_TRUE(messages.Texts().empty());
  // One byte less than a full header is no longer a file, even though no field at the end of the
  // header is in use.
  empty.pop_back();
  EXPECT_EQ(image.Load(Write("255.vec", empty)), 0);
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{kReadError});
}

TEST_F(VecFileTest, MalformedBodiesAreRefusedAndLeaveTheImageAsItWas) {
  Bytes line = vectest::LineRecord(0, 0, 10, 10);
  // Each body stops inside a record. A start entry needs four coordinate bytes and the second case
  // has three. In the sixth case the polyline is complete, but the unknown byte after it lacks its
  // second byte. The deleted-marked circle shows that the mark does not exempt a record from the
  // length check.
  struct Case {
    const char* name;
    Bytes body;
  } cases[] = {
      {"polyline without its e", Bytes(line.begin(), line.end() - 1)},
      {"entry running past the end", {'P', 2, 'S', 1, 0, 2}},
      {"arc entry cut", {'P', 2, 'S', 0, 0, 0, 0, 'c', 1, 2, 3}},
      {"circle cut", {'C', 2, 10, 0, 5, 0, 5}},
      {"deleted-marked circle cut", {'C' | 0x80, 2, 10, 0}},
      {"lone unknown byte at the end", {'P', 2, 'S', 0, 0, 0, 0, 'e', 'Z'}},
      {"kind byte alone", {'p'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (Layout layout : {Layout::V45, Layout::V41, Layout::Old}) {
      platform::ScriptedResponder messages;
      CVecImage image;
      // The size differs from the 640 by 480 in the refused file, so a header stored before the
      // body was checked would be noticed.
      ASSERT_EQ(image.Load(320, 200), 1);
      vectest::AddRecord(image, line);
      EXPECT_EQ(image.LoadBytes(vectest::MakeVecFile(layout, {}, c.body), "bad.vec"), 0);
      EXPECT_EQ(messages.Texts(), std::vector<std::string>{kReadError});
      EXPECT_EQ(image.Width(), 320);
      EXPECT_EQ(image.Path(), "");
      EXPECT_EQ(vectest::PresentRecords(image), std::vector<Bytes>{line});
      // The refused load must leave the journal alone as well: the line added above can still be
      // undone.
      EXPECT_TRUE(image.CanUndo());
    }
  }
}

TEST_F(VecFileTest, UnknownBytesAreTwoByteRecords) {
  // The 'P' is the second byte of the unknown record 'Z' and must not be taken for the start of a
  // polyline. Reading goes on at 'q', then at the real line record.
  Bytes body = {'Z', 'P', 'q', 0};
  Bytes line = vectest::LineRecord(0, 0, 1, 1);
  body.insert(body.end(), line.begin(), line.end());
  CVecImage image;
  ASSERT_EQ(image.LoadBytes(vectest::MakeVecFile(Layout::V41, {}, body), ""), 1);
  EXPECT_EQ(vectest::PresentRecords(image), (std::vector<Bytes>{{'Z', 'P'}, {'q', 0}, line}));
  EXPECT_EQ(image.CountObjects().polylines, 1);
}

TEST_F(VecFileTest, EmptyImageSavesAsHeaderOnlyAndLoadsBack) {
  CVecImage image;
  ASSERT_EQ(image.Load(100, 50), 1);
  std::string path = dir.File("empty.vec");
  ASSERT_EQ(image.SaveToPath(path), 1);
  EXPECT_EQ(Read(path).size(), 256u);
  EXPECT_EQ(image.Path(), path);
  // The size is read back from the header, as saving to a path reloads the image from the written
  // file.
  EXPECT_EQ(image.Width(), 100);
  EXPECT_EQ(image.Height(), 50);
  EXPECT_EQ(image.CountObjects().polylines + image.CountObjects().circles, 0);
}

TEST_F(VecFileTest, SaveCompactsReloadsAndEmptiesTheJournal) {
  CVecImage image;
  ASSERT_EQ(image.Load(100, 50), 1);
  Bytes a = vectest::LineRecord(0, 0, 5, 5);
  Bytes b = vectest::LineRecord(1, 1, 6, 6);
  vec::RecordRef ref = vectest::AddRecord(image, a);
  vectest::ReplaceRecord(image, ref, b);
  vec::RecordRef gone = vectest::AddRecord(image, a);
  // The arguments are the records to add, the records to replace and the bytes needed. A deletion
  // adds nothing, so it asks for one replacement and no storage.
  ASSERT_TRUE(image.BeginEdit(0, 1, 0));
  image.MarkReplaced(gone);
  image.EndEdit();
  std::string path = dir.File("saved.vec");
  ASSERT_EQ(image.SaveToPath(path), 1);
  // Three 13-byte records are in storage, two of them marked as deleted. Only b is written: 256 +
  // 13 = 269 bytes.
  EXPECT_EQ(Read(path).size(), 256 + b.size());
  EXPECT_FALSE(image.IsModified());
  EXPECT_FALSE(image.CanUndo());
  // After the reload the record has moved from chunk 1 to chunk 0, so references taken before a
  // save must not be used after it.
  EXPECT_EQ(image.ChunkUsed(0), b.size());
  EXPECT_EQ(image.ChunkUsed(1), 0u);
  EXPECT_EQ(vectest::PresentRecords(image), std::vector<Bytes>{b});
  vectest::ExpectInvariants(image);
  // The image is what loading the saved file gives.
  CVecImage fresh;
  ASSERT_EQ(fresh.Load(path), 1);
  EXPECT_EQ(fresh.VecFileBytes(), image.VecFileBytes());
  EXPECT_EQ(fresh.ChunkUsed(0), image.ChunkUsed(0));
  EXPECT_EQ(fresh.FileVersion(), image.FileVersion());

  // Every object deleted: only the header is written.
  ASSERT_TRUE(image.BeginEdit(0, 1, 0));
  image.MarkReplaced(vec::MakeRef(0, 0));
  image.EndEdit();
  // Save needs no name here, because SaveToPath has stored the path in the image.
  ASSERT_EQ(image.Save(), 1);
  EXPECT_EQ(Read(path).size(), 256u);
}

TEST_F(VecFileTest, FailedSaveKeepsThePreviousFileAndTheImage) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas below capture nothing. The limit of
    // 100 bytes falls inside the 256-byte header and 300 falls 44 bytes into the body.
    void (*fault)();
    const char* message;
  } cases[] = {
      {"disk full in the header", [] { platform::faults::FailWritesAfter(100, ENOSPC); },
       "Not enough disk space for output"},
      {"disk full in the body", [] { platform::faults::FailWritesAfter(300, ENOSPC); },
       "Not enough disk space for output"},
      {"folder not writable", [] { platform::faults::FailOpensForWriting(EACCES); },
       "Can't open selected file.\nIt has a wrong name or is already opened in another "
       "window.\nDo you want to save the image under another name?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous file is in layout 4.1 while a save writes 4.5, so even a partial overwrite
    // changes the bytes compared below.
    Bytes previous = vectest::MakeVecFile(Layout::V41, {}, MixedBody());
    std::string path = Write("keep.vec", previous);
    CVecImage image;
    ASSERT_EQ(image.Load(path), 1);
    // Thirty separate edits give thirty journal steps, and their 390 bytes carry the body well
    // past the limit of the second case.
    for (int i = 0; i < 30; ++i) vectest::AddRecord(image, vectest::LineRecord(i, i, 2 * i, 0));
    std::vector<Bytes> before = vectest::PresentRecords(image);
    platform::ScriptedResponder messages;  // the question is answered No
    // Set after the file has been written and loaded, so that the fault hits the save alone.
    c.fault();
    EXPECT_EQ(image.Save(), 0);
    platform::faults::Clear();
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(Read(path), previous);
    EXPECT_TRUE(image.IsModified());
    EXPECT_EQ(image.StepCount(), 30u);
    EXPECT_EQ(vectest::PresentRecords(image), before);
    // Nothing is left behind in the folder but the file itself.
    EXPECT_EQ(platform::FileExists(dir.File(".keep.vec." + std::to_string(getpid()) + ".0.part")),
              false);
  }
}

TEST_F(VecFileTest, SavingOntoAFolderAsksForAnotherName) {
  std::string folder = dir.File("folder.vec");
  // A folder already standing under the target name makes the save fail without an injected fault.
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  CVecImage image;
  ASSERT_EQ(image.Load(10, 10), 1);
  platform::ScriptedResponder messages;  // No
  EXPECT_EQ(image.SaveToPath(folder), 0);
  // An ASSERT, because the next line reads element 0.
  ASSERT_EQ(messages.Seen().size(), 1u);
  EXPECT_EQ(messages.Seen()[0].buttons, platform::Buttons::YesNo);
}

TEST_F(VecFileTest, SaveAsAsksForANameAndHandlesCancelAndDxf) {
  CVecImage image;
  ASSERT_EQ(image.Load(64, 64), 1);
  image.SetDefaultName("/scans/part.vec");
  // Gives the image an unsaved change, without which the IsModified checks below would prove
  // nothing.
  vectest::AddRecord(image, vectest::LineRecord(0, 0, 10, 0));

  {
    platform::ScriptedFileDialog dialog;  // Cancel
    EXPECT_EQ(image.SaveAs(), 0);
    ASSERT_EQ(dialog.Seen().size(), 1u);
    const platform::FileDialogRequest& request = dialog.Seen()[0];
    EXPECT_TRUE(request.save);
    EXPECT_EQ(request.title, "Save As");
    EXPECT_EQ(request.defaultExtension, "vec");
    EXPECT_EQ(request.filter, "VEC files (*.vec)|*.vec|DXF files (*.dxf)|*.dxf||");
    EXPECT_EQ(request.initialName, "/scans/part.vec");
    EXPECT_EQ(request.flags, platform::kOverwritePrompt | platform::kPathMustExist);
  }
  {
    // A ".DXF" name exports and leaves the image unsaved.
    std::string dxf = dir.File("out.DXF");
    // The upper-case extension must be recognised too. The result is 0 although the export
    // succeeds, because no VEC file was saved.
    platform::ScriptedFileDialog dialog({dxf});
    EXPECT_EQ(image.SaveAs(), 0);
    EXPECT_TRUE(platform::FileExists(dxf));
    EXPECT_TRUE(image.IsModified());
    EXPECT_EQ(image.Path(), "");
  }
  {
    // A name that cannot be opened: Yes asks again, then the save goes through.
    std::string good = dir.File("good.vec");
    // The dialog hands out its names in turn: the first lies in a folder that does not exist, the
    // second can be written.
    platform::ScriptedFileDialog dialog({dir.File("no/such/folder/x.vec"), good});
    platform::ScriptedResponder messages({platform::Answer::Yes});
    EXPECT_EQ(image.SaveAs(), 1);
    EXPECT_EQ(messages.Seen().size(), 1u);
    EXPECT_EQ(messages.Seen()[0].buttons, platform::Buttons::YesNo);
    EXPECT_EQ(messages.Seen()[0].icon, platform::Icon::Question);
    EXPECT_EQ(dialog.Seen().size(), 2u);
    EXPECT_EQ(image.Path(), good);
    EXPECT_FALSE(image.IsModified());
  }
}

TEST_F(VecFileTest, LoadsFromAStream) {
  // A descriptor that is no regular file (a pipe) is read to its end first.
  Bytes file = vectest::MakeVecFile(Layout::V45, {}, MixedBody());
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  platform::UniqueFd readEnd(ends[0]);
  {
    // The write end must be closed at the end of this block, or the reader would wait for more
    // data and never see the end. The few hundred bytes fit into the pipe, so writing them before
    // anyone reads does not block.
    platform::UniqueFd writeEnd(ends[1]);
    ASSERT_TRUE(platform::WriteAll(writeEnd.Get(), file.data(), file.size()));
  }
  CVecImage image;
  ASSERT_EQ(image.Load(readEnd.Get(), "embedded"), 1);
  EXPECT_EQ(vectest::Concat(vectest::PresentRecords(image)), MixedBody());
  // The name passed along with the descriptor becomes the path; nothing is opened under it.
  EXPECT_EQ(image.Path(), "embedded");
}

TEST_F(VecFileTest, WriteVecToADescriptorKeepsTheJournal) {
  // The embedded-document store writes without reloading.
  CVecImage image;
  ASSERT_EQ(image.Load(64, 64), 1);
  Bytes line = vectest::LineRecord(0, 0, 10, 0);
  vectest::AddRecord(image, line);
  std::string path = dir.File("embedded.vec");
  platform::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd);
  EXPECT_EQ(image.WriteVec(fd.Get()), 1);
  // Writing to a descriptor clears the modified flag but keeps the undo steps, whereas saving to a
  // path empties the journal.
  EXPECT_FALSE(image.IsModified());
  EXPECT_TRUE(image.CanUndo());
  CVecImage reread;
  ASSERT_EQ(reread.Load(path), 1);
  EXPECT_EQ(vectest::PresentRecords(reread), std::vector<Bytes>{line});
}

}  // namespace
