// The DXF 2000 drawing as CAD programs read it: a DXF library's audit, the
// entities and layers it finds, the hatch boundaries measured against the
// regions, and a CAD program's printout showing the fills.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/test_support.h"
#include "vector/dxf_r2000.h"
#include "vector/tests/external_tools.h"
#include "vector/tests/vec_test_support.h"

namespace {

using vectest::AddRecord;
using vectest::Bytes;

struct DxfR2000 : ::testing::Test {
  platform::testing::ScopedDir dir;
  CVecImage image;
  void SetUp() override {
    ASSERT_EQ(image.Load(500, 400), 1);
    image.SetResolution(254);  // 1 VEC unit = 0.05 mm
  }
  // A region 80 × 40 units with a half-circle bump (counter-clockwise) on
  // its right side and a half-circle notch (clockwise) on its left: 8 mm²
  // when both arcs turn the right way. A square hole of 1 mm² in it, in the
  // hole a solid circle (an island), and a hole outside every fill.
  void AddFillsAndHoles() {
    AddRecord(image, vec::RecordBuilder()
                         .Region(2)
                         .Start(0, 0)
                         .Line(80, 0)
                         .Bulge(10000, 80, 40)
                         .Line(0, 40)
                         .Bulge(-10000, 0, 0)
                         .End()
                         .Take());
    AddRecord(image, vec::RecordBuilder()
                         .Region(0)
                         .Start(30, 10)
                         .Line(50, 10)
                         .Line(50, 30)
                         .Line(30, 30)
                         .Line(30, 10)
                         .End()
                         .Take());
    AddRecord(image, vec::RecordBuilder().SolidCircle(1, 5, 40, 20).Take());
    AddRecord(image, vec::RecordBuilder().SolidCircle(0, 10, 400, 400).Take());
  }
  void AddStrokes() {
    AddRecord(image, vectest::LineRecord(0, 100, 200, 100, 10));
    AddRecord(image, vec::RecordBuilder()
                         .Polyline(4)
                         .Start(0, 200)
                         .Bulge(5000, 100, 200)
                         .ArcByCentre(true, 150, 200, 200, 200)
                         .End()
                         .Take());
    AddRecord(image, vec::RecordBuilder().Circle(6, 40, 300, 300).Take());
  }
  std::string Export() {
    std::string path = dir.File("drawing.dxf");
    EXPECT_EQ(vec::ExportDxfR2000(image, path), 1);
    return path;
  }
};

// Kinds, layers, widths, closed flags, units and extents as the library reads
// them, and each hatch's area from its boundaries (outer loop less inner
// loops) against the regions' true areas.
TEST_F(DxfR2000, IndependentReaderFindsTheDrawing) {
  if (!vectest::HaveEzdxf(dir.Path())) GTEST_SKIP() << "python3 with ezdxf not available";
  AddFillsAndHoles();
  AddStrokes();
  std::string path = Export();
  const char kScript[] = R"(
import math, sys, ezdxf
from ezdxf import path as paths
doc = ezdxf.readfile(sys.argv[1])
auditor = doc.audit()
for e in auditor.errors: print('error', e.message)
for f in auditor.fixes: print('fix', f.message)
assert not auditor.has_errors and not auditor.has_fixes
assert doc.dxfversion == 'AC1015', doc.dxfversion
assert doc.header['$INSUNITS'] == 4
def near(a, b, tolerance=1e-6): return abs(a - b) <= tolerance
lo, hi = doc.header['$EXTMIN'], doc.header['$EXTMAX']
assert near(lo[0], -0.25) and near(lo[1], 0.0), lo         # the wide line's end, the region's base
assert near(hi[0], 20.5) and near(hi[1], 20.5), hi         # the loose hole's circle
msp = doc.modelspace()
kinds = sorted((e.dxftype(), e.dxf.layer) for e in msp)
assert kinds == [('CIRCLE', 'CIRCLES'), ('CIRCLE', 'HOLES'), ('HATCH', 'FILLS'), ('HATCH', 'FILLS'),
                 ('LWPOLYLINE', 'ARCS'), ('LWPOLYLINE', 'LINES')], kinds
assert all(e.dxf.color == 256 for e in msp)
assert doc.layers.get('HOLES').is_off() and doc.layers.get('FILLS').is_on()
line = msp.query('LWPOLYLINE[layer=="LINES"]')[0]
assert not line.closed and near(line.dxf.const_width, 0.5)
assert [tuple(round(v, 6) for v in p) for p in line.get_points('xyb')] == [(0, 5, 0), (10, 5, 0)]
arcs = msp.query('LWPOLYLINE[layer=="ARCS"]')[0]
bulges = [p[2] for p in arcs.get_points('xyb')]
assert near(bulges[0], 0.5) and near(bulges[1], -1.0) and near(bulges[2], 0), bulges
circle = msp.query('CIRCLE[layer=="CIRCLES"]')[0]
assert near(circle.dxf.radius, 2.0) and near(circle.dxf.center[0], 15.0)
def area(p):
    points = list(p.flattening(0.0005))
    return abs(sum(a.x * b.y - b.x * a.y for a, b in zip(points, points[1:] + points[:1]))) / 2
areas = []
for hatch in msp.query('HATCH'):
    assert hatch.dxf.solid_fill == 1 and hatch.dxf.hatch_style == 0
    loops = [area(p) for p in paths.from_hatch(hatch)]
    areas.append((len(loops), loops[0] - sum(loops[1:])))
areas.sort()
assert areas[0][0] == 1 and near(areas[0][1], math.pi * 0.25 ** 2, 1e-3), areas
assert areas[1][0] == 2 and near(areas[1][1], 8.0 - 1.0, 1e-3), areas
)";
  EXPECT_TRUE(vectest::RunPython(dir.Path(), kScript, {path}))
      << "the reader disagreed (see the output above)";
}

// The CAD program prints the drawing, fitted to the page, with its fills:
// the region is ink, its hole paper, the island in the hole ink again. The
// R12 drawing of the same image opens and prints too.
TEST_F(DxfR2000, CadProgramPrintsTheFills) {
  const char kCad[] = "/usr/bin/librecad";
  if (!platform::FileExists(kCad) || !platform::FileExists("/usr/bin/pdftoppm"))
    GTEST_SKIP() << "librecad or pdftoppm not available";
  // An 800 × 400 region with a 200 × 200 hole in its middle, a disc of
  // radius 50 in the hole.
  AddRecord(image, vec::RecordBuilder()
                       .Region(2)
                       .Start(0, 0)
                       .Line(800, 0)
                       .Line(800, 400)
                       .Line(0, 400)
                       .End()
                       .Take());
  AddRecord(image, vec::RecordBuilder()
                       .Region(0)
                       .Start(300, 100)
                       .Line(500, 100)
                       .Line(500, 300)
                       .Line(300, 300)
                       .Line(300, 100)
                       .End()
                       .Take());
  AddRecord(image, vec::RecordBuilder().SolidCircle(1, 50, 400, 200).Take());
  std::string r2000 = Export();
  std::string r12 = dir.File("r12.dxf");
  ASSERT_EQ(image.ExportDxf(r12), 1);
  for (const std::string& drawing : {r2000, r12}) {
    SCOPED_TRACE(drawing);
    std::string pdf = drawing.substr(0, drawing.size() - 4) + ".pdf";
    // A file it cannot read makes it wait for a dialog: the time limit ends that.
    ASSERT_TRUE(vectest::Runs("/usr/bin/timeout", {"20", kCad, "dxf2pdf", "-a", "-o", pdf, drawing},
                              dir.Path()));
    std::optional<vectest::GrayImage> page = vectest::RasterizePdf(pdf, 30, dir.Path());
    ASSERT_TRUE(page);
    int left, top, right, bottom;
    ASSERT_TRUE(page->DarkBox(128, left, top, right, bottom));
    EXPECT_NEAR(static_cast<double>(right - left) / (bottom - top), 2.0, 0.2);
    if (drawing != r2000) continue;  // R12 has outlines only
    auto at = [&](double fx, double fy) {
      return page->At(left + static_cast<int>(fx * (right - left)),
                      top + static_cast<int>(fy * (bottom - top)));
    };
    EXPECT_LT(at(0.15, 0.5), 128) << "the fill";
    EXPECT_GT(at(0.5, 0.3), 128) << "the hole";
    EXPECT_LT(at(0.5, 0.5), 128) << "the island";
  }
}

TEST_F(DxfR2000, EmptyImageIsAValidDrawing) {
  if (!vectest::HaveEzdxf(dir.Path())) GTEST_SKIP() << "python3 with ezdxf not available";
  std::string path = Export();
  const char kScript[] = R"(
import sys, ezdxf
doc = ezdxf.readfile(sys.argv[1])
auditor = doc.audit()
assert not auditor.has_errors and not auditor.has_fixes
assert len(doc.modelspace()) == 0
)";
  EXPECT_TRUE(vectest::RunPython(dir.Path(), kScript, {path}));
}

TEST_F(DxfR2000, FailedWriteKeepsThePreviousFile) {
  std::string path = dir.File("keep.dxf");
  Bytes previous = {'o', 'l', 'd'};
  ASSERT_TRUE(platform::WriteFileAtomically(path, previous));
  for (int i = 0; i < 2000; ++i) AddRecord(image, vectest::LineRecord(i, 0, i, 100));
  platform::faults::FailWritesAfter(100000, ENOSPC);
  EXPECT_EQ(vec::ExportDxfR2000(image, path), 0);
  platform::faults::Clear();
  EXPECT_EQ(platform::ReadWholeFile(path), previous);
  EXPECT_EQ(vec::ExportDxfR2000(image, dir.File("no/folder/out.dxf")), 0);
}

}  // namespace
