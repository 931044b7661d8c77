// DXF export: the template, entity text, millimetre scale, bulges, and a
// drawing that an independent DXF reader audits without complaint.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/spawn.h"
#include "platform/test_support.h"
#include "vector/tests/external_tools.h"
#include "vector/tests/vec_test_support.h"

namespace {

using vectest::AddRecord;
using vectest::Bytes;

// Every vertex of an expected polyline opens with this head. The caller appends the coordinates as
// groups 10 and 20, and a group 42 when a curved segment starts at that vertex.
const char kVertex[] = "  0\nVERTEX\n  8\nENTITIES\n  6\nCONTINUOUS\n 62\n     1\n";
// Head of an open polyline: 66 = 1 announces that VERTEX entities follow, and without a group 70
// the outline is not closed. The start and end widths, groups 40 and 41, come right after it.
const char kPolyline[] =
    "  0\nPOLYLINE\n  8\nENTITIES\n  6\nCONTINUOUS\n 62\n     1\n 66\n     1\n";
const char kSeqEnd[] = "  0\nSEQEND\n  8\nENTITIES\n  6\nCONTINUOUS\n 62\n     1\n";
// Marks the seam between the template and the exported objects, so the tests can cut the output
// here.
const char kEntities[] = "  0\nSECTION\n  2\nENTITIES\n";

struct DxfExport : ::testing::Test {
  platform::testing::ScopedDir dir;
  CVecImage image;
  // The template as it stands on disk, kept as the base for comparing headers and for measuring
  // how far a write gets.
  std::string templateText;
  void SetUp() override {
    ASSERT_EQ(image.Load(500, 400), 1);
    image.SetResolution(254);  // 10 pixels per millimetre: 1 VEC unit = 0.05 mm
    // Despite its extension, dxf.h is read as text at run time, so it has to lie in the program
    // directory when the tests run.
    auto bytes = platform::ReadWholeFile(platform::ProgramDir() + "dxf.h");
    ASSERT_TRUE(bytes) << "dxf.h missing from " << platform::ProgramDir();
    templateText.assign(bytes->begin(), bytes->end());
  }
  std::string ExportWhole() {
    // The name is the same on each call, so a second export within a test replaces the first.
    std::string path = dir.File("out.dxf");
    EXPECT_EQ(image.ExportDxf(path), 1);
    // An unreadable file becomes empty text, which then fails the caller's comparison.
    auto bytes = platform::ReadWholeFile(path).value_or(Bytes{});
    return std::string(bytes.begin(), bytes.end());
  }
  // What follows the template (whose extents the export sets).
  std::string Export() {
    std::string text = ExportWhole();
    std::size_t entities = text.find(kEntities);
    EXPECT_NE(entities, std::string::npos);
    // sizeof counts the terminating NUL, hence the - 1. If the marker is missing, the whole text
    // is returned so that the failed comparison shows it.
    return entities == std::string::npos ? text : text.substr(entities + sizeof kEntities - 1);
  }
};

TEST_F(DxfExport, TemplateEndsWithTheOpeningOfEntities) {
  // The objects are written straight after the template, so nothing may follow the line that opens
  // the section.
  EXPECT_TRUE(templateText.ends_with("  0\nSECTION\n  2\nENTITIES\n"));
  EXPECT_NE(templateText.find("AC1009"), std::string::npos);
}

TEST_F(DxfExport, EmptyImageIsTemplateAndEnd) {
  // With no objects to measure, even the template's own extents stay as they are. The closing \x1a
  // is the old DOS end-of-file character.
  EXPECT_EQ(ExportWhole(), templateText + "  0\nENDSEC\n  0\nEOF\n\x1a");
}

// The template said 0,0 to 1000,1000 whatever the drawing: the header now
// carries the drawing's extents, widths included, in the template's layout.
TEST_F(DxfExport, ExtentsOfTheDrawingInTheTemplatesLayout) {
  // The line sets both minima, 0 − 0.25, and the upper y, 100 · 0.05 + 0.25 = 5.25. The circle
  // sets the upper x: (300 + 20) · 0.05 = 16, beyond the line's 10.25.
  AddRecord(image, vectest::LineRecord(0, 0, 200, 100, 10));  // 0.25 mm half width
  AddRecord(image, vec::RecordBuilder().Circle(0, 20, 300, 40).Take());
  std::string text = ExportWhole();
  std::string expected = templateText;
  // ASSERT_NE leaves only the lambda, so after a missing pattern the test goes on with that entry
  // unreplaced.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::size_t at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  };
  replace("$EXTMIN\n 10\n0.0\n 20\n0.0\n", "$EXTMIN\n 10\n-0.250000\n 20\n-0.250000\n");
  replace("$EXTMAX\n 10\n1000.0\n 20\n1000.0\n", "$EXTMAX\n 10\n16.000000\n 20\n5.250000\n");
  // The new numbers change the header's length, so the prefix is measured on the edited text and
  // not on templateText.
  EXPECT_EQ(text.substr(0, expected.size()), expected);
}

// Solid regions, solid circles and holes went out as open polylines with a
// one-pixel gap and their fill flag as a width: they are closed (70 = 1),
// without the repeated vertex, and without width.
TEST_F(DxfExport, FilledObjectsAreClosedOutlinesWithoutWidth) {
  const char kClosed[] =
      "  0\nPOLYLINE\n  8\nENTITIES\n  6\nCONTINUOUS\n 62\n     1\n 66\n     1\n 70\n     1\n"
      " 40\n0.00\n 41\n0.00\n";
  struct Case {
    const char* name;
    Bytes record;
    // A bar must end each vertex, the last one too, because the loop below drops text after the
    // final bar. A bulge sits on the vertex where its segment starts: the stored 10000 towards
    // (20, 20) becomes 42 = 1.0 on (1, 0).
    std::string vertices;  // the VERTEX coordinates, bulges after them
  } cases[] = {
      {"solid region",
       vec::RecordBuilder()
           .Region(2)
           .Start(0, 0)
           .Line(20, 0)
           .Bulge(10000, 20, 20)
           .Line(0, 0)
           .End()
           .Take(),
       " 10\n0.000000\n 20\n0.000000\n|"
       " 10\n1.000000\n 20\n0.000000\n 42\n1.000000\n|"
       " 10\n1.000000\n 20\n1.000000\n|"},
      {"hole",
       vec::RecordBuilder().Region(0).Start(0, 0).Line(20, 0).Line(0, 20).Line(0, 0).End().Take(),
       " 10\n0.000000\n 20\n0.000000\n| 10\n1.000000\n 20\n0.000000\n|"
       " 10\n0.000000\n 20\n1.000000\n|"},
      {"solid circle", vec::RecordBuilder().SolidCircle(1, 100, 300, 200).Take(),
       " 10\n10.000000\n 20\n10.000000\n 42\n-1.000000\n|"
       " 10\n20.000000\n 20\n10.000000\n 42\n-1.000000\n|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh image for each case keeps the object under test the first one after the template.
    CVecImage one;
    ASSERT_EQ(one.Load(100, 100), 1);
    one.SetResolution(254);
    AddRecord(one, c.record);
    std::string expected = kClosed;
    std::string vertices = c.vertices;
    for (std::size_t bar = vertices.find('|'); bar != std::string::npos; bar = vertices.find('|')) {
      expected += kVertex + vertices.substr(0, bar);
      vertices.erase(0, bar + 1);
    }
    expected += kSeqEnd;
    std::string path = dir.File("closed.dxf");
    ASSERT_EQ(one.ExportDxf(path), 1);
    auto bytes = platform::ReadWholeFile(path).value_or(Bytes{});
    std::string text(bytes.begin(), bytes.end());
    std::size_t entities = text.find(kEntities);
    ASSERT_NE(entities, std::string::npos);
    // The expected text runs up to SEQEND, so a surplus vertex fails here, while the end of the
    // file is left unchecked.
    EXPECT_EQ(text.substr(entities + sizeof kEntities - 1, expected.size()), expected);
  }
}

TEST_F(DxfExport, StraightSegmentWidthAndOrigin) {
  // 20 units · 0.05 = 1 mm of length and 10 units = 0.50 mm of width; widths carry two decimals,
  // coordinates six.
  AddRecord(image, vectest::LineRecord(0, 0, 20, 0, 10));
  std::string expected = std::string(kPolyline) + " 40\n0.50\n 41\n0.50\n" + kVertex +
                         " 10\n0.000000\n 20\n0.000000\n" + kVertex +
                         " 10\n1.000000\n 20\n0.000000\n" + kSeqEnd + "  0\nENDSEC\n  0\nEOF\n\x1a";
  EXPECT_EQ(Export(), expected);
  // Coordinates are image coordinates: the origin moves them.
  image.SetOrigin(40, -20);
  // The end point (20, 0) moves to (60, −20) units, which is (3, −1) mm.
  EXPECT_NE(Export().find(" 10\n3.000000\n 20\n-1.000000\n"), std::string::npos);
}

TEST_F(DxfExport, CircleAsTwoHalfCircleBulges) {
  // Centre x 300 ± radius 100 gives 200 and 400 units, or 10 and 20 mm. A bulge of −1 is a
  // clockwise half circle. This outline has no closed flag, so the first vertex is repeated,
  // unlike the solid circle's.
  AddRecord(image, vec::RecordBuilder().Circle(4, 100, 300, 200).Take());
  std::string expected = std::string(kPolyline) + " 40\n0.20\n 41\n0.20\n" + kVertex +
                         " 10\n10.000000\n 20\n10.000000\n 42\n-1.000000\n" + kVertex +
                         " 10\n20.000000\n 20\n10.000000\n 42\n-1.000000\n" + kVertex +
                         " 10\n10.000000\n 20\n10.000000\n" + kSeqEnd;
  EXPECT_EQ(Export().substr(0, expected.size()), expected);
}

TEST_F(DxfExport, ArcBulges) {
  struct Case {
    const char* name;
    Bytes record;
    // The bulge is the tangent of a quarter of the swept angle, positive when counter-clockwise. A
    // quarter circle gives tan(22.5°) = 0.414214, three quarters tan(67.5°) = 2.414214 and a half
    // circle 1. A stored bulge is only divided by 10000.
    std::string bulge;
  } cases[] = {
      {"stored bulge",
       vec::RecordBuilder().Polyline(2).Start(0, 0).Bulge(-4142, 20, 0).End().Take(), "-0.414200"},
      // Quarter circle counter-clockwise about (0, 20) from (20, 20) to (0, 40): tan(22.5°).
      {"short arc by centre",
       vec::RecordBuilder().Polyline(2).Start(20, 20).ArcByCentre(false, 0, 20, 0, 40).End().Take(),
       "0.414214"},
      // Three quarters clockwise about (0, 0) from (0, 20) to (20, 0)... the long way round.
      {"long arc by centre",
       vec::RecordBuilder().Polyline(2).Start(0, 20).ArcByCentre(false, 0, 0, 20, 0).End().Take(),
       "2.414214"},
      {"long clockwise arc",
       vec::RecordBuilder().Polyline(2).Start(20, 0).ArcByCentre(true, 0, 0, 0, 20).End().Take(),
       "-2.414214"},
      {"half circle",
       vec::RecordBuilder().Polyline(2).Start(-20, 0).ArcByCentre(true, 0, 0, 20, 0).End().Take(),
       "-1.000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVecImage one;
    ASSERT_EQ(one.Load(100, 100), 1);
    one.SetResolution(254);
    AddRecord(one, c.record);
    std::string path = dir.File("arc.dxf");
    ASSERT_EQ(one.ExportDxf(path), 1);
    auto bytes = platform::ReadWholeFile(path).value_or(Bytes{});
    std::string text(bytes.begin(), bytes.end());
    // The line breaks on both sides pin the whole value, so a wrong sign or extra digits do not
    // match.
    EXPECT_NE(text.find(" 42\n" + c.bulge + "\n"), std::string::npos)
        << text.substr(templateText.size());
  }
}

TEST_F(DxfExport, MissingTemplateFailsAndLeavesNoFile) {
  platform::testing::ScopedDir emptyProgramDir;
  std::string saved = platform::ProgramDir();
  platform::SetProgramDir(emptyProgramDir.Path());
  std::string path = dir.File("none.dxf");
  // EXPECT and not ASSERT: the test must go on to restore the program directory, which later tests
  // read their template from.
  EXPECT_EQ(image.ExportDxf(path), 0);
  platform::SetProgramDir(saved);
  EXPECT_FALSE(platform::FileExists(path));
}

TEST_F(DxfExport, FailedExportKeepsThePreviousFile) {
  std::string path = dir.File("keep.dxf");
  std::vector<std::uint8_t> previous = {'o', 'l', 'd'};
  ASSERT_TRUE(platform::WriteFileAtomically(path, previous));
  // Each line needs two vertex heads of 50 bytes, so 200 lines come to over 20,000 bytes and the
  // export cannot finish within the 1000 allowed beyond the template.
  for (int i = 0; i < 200; ++i) AddRecord(image, vectest::LineRecord(i, 0, i, 100));
  platform::faults::FailWritesAfter(templateText.size() + 1000, ENOSPC);
  EXPECT_EQ(image.ExportDxf(path), 0);
  // The fault has to be lifted even when the export check fails, or it would reach into later
  // writes.
  platform::faults::Clear();
  EXPECT_EQ(platform::ReadWholeFile(path), previous);
}

// An independent reader's audit of a drawing with every kind of object.
TEST_F(DxfExport, IndependentReaderAuditsCleanly) {
  if (!vectest::HaveEzdxf(dir.Path())) GTEST_SKIP() << "python3 with ezdxf not available";

  // The script below picks polylines by index, so the order of these five records matters.
  AddRecord(image, vectest::LineRecord(0, 0, 200, 0, 6));
  // One segment of each arc form: a stored bulge, a half circle, and an arc ending where it
  // starts, which is a full turn. No single bulge can express that, since tan(360° / 4) has no
  // finite value.
  AddRecord(image, vec::RecordBuilder()
                       .Polyline(4)
                       .Start(0, 0)
                       .Bulge(5000, 100, 0)
                       .ArcByCentre(true, 150, 0, 200, 0)
                       .ArcByCentre(false, 250, 0, 200, 0)
                       .End()
                       .Take());
  AddRecord(image, vec::RecordBuilder()
                       .Region(1)
                       .Start(10, 10)
                       .Line(60, 10)
                       .Line(60, 60)
                       .Line(10, 10)
                       .End()
                       .Take());
  // This circle sets the extents the script checks: (300 + 40 + 1) · 0.05 = 17.05 in x and y, the
  // 1 being half its width.
  AddRecord(image, vec::RecordBuilder().Circle(2, 40, 300, 300).Take());
  AddRecord(image, vec::RecordBuilder().SolidCircle(0, 12, 300, 300).Take());
  std::string path = dir.File("audit.dxf");
  ASSERT_EQ(image.ExportDxf(path), 1);
  // Repairs count as failures along with errors, because the reader can mend a faulty file and
  // still load it. The open circle at index 3 has three vertices, the closed disc at index 4 only
  // two.
  const char kScript[] =
      "import sys, ezdxf\n"
      "doc = ezdxf.readfile(sys.argv[1])\n"
      "auditor = doc.audit()\n"
      "for e in auditor.errors: print('error', e.message)\n"
      "for f in auditor.fixes: print('fix', f.message)\n"
      "polylines = doc.modelspace().query('POLYLINE')\n"
      "assert len(polylines) == 5, len(polylines)\n"
      "assert all(p.dxf.layer == 'ENTITIES' for p in polylines)\n"
      "assert len(list(polylines[3].vertices)) == 3\n"
      "assert [p.is_closed for p in polylines] == [False, False, True, False, True]\n"
      "assert len(list(polylines[2].vertices)) == 3 and len(list(polylines[4].vertices)) == 2\n"
      "assert tuple(doc.header['$EXTMAX'])[:2] == (17.05, 17.05), doc.header['$EXTMAX']\n"
      "sys.exit(1 if auditor.has_errors or auditor.has_fixes else 0)\n";
  EXPECT_TRUE(vectest::RunPython(dir.Path(), kScript, {path}))
      << "the audit found problems (see the output above)";
}

}  // namespace
