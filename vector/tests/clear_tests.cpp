// Region clearing in its three variants: which objects go, the pieces a cut
// leaves, one journal step for all of it, and the temporary file's failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/test_support.h"
#include "vector/tests/vec_test_support.h"
#include "vector/vec_image.h"

namespace {

using vec::RecordBuilder;
using vectest::AddRecord;
using vectest::Bytes;
using vectest::ExpectInvariants;
using vectest::PresentRecords;

constexpr int kInside = 0;
constexpr int kCut = 1;
constexpr int kDelete = 2;

// A 200 × 100 image (Ky = 198) and the rectangle x 50 … 150, y 30 … 70 in
// record coordinates, which the view sees as top 128, bottom 168.
struct Fixture {
  CVecImage image;
  Fixture() { EXPECT_EQ(image.Load(200, 100), 1); }
  void Add(const Bytes& record) { AddRecord(image, record); }
  void Clear(int variant) { image.ClearRegion(50, 128, 150, 168, variant); }
};

Bytes Line(std::initializer_list<std::pair<int, int>> points, int width = 4) {
  RecordBuilder builder;
  builder.Polyline(width);
  bool first = true;
  for (auto [x, y] : points) {
    if (first) {
      builder.Start(x, y);
    } else {
      builder.Line(x, y);
    }
    first = false;
  }
  return builder.End().Take();
}

const Bytes kInsideLine = Line({{60, 40}, {140, 40}});
const Bytes kOneVertexOut = Line({{60, 50}, {140, 50}, {160, 50}});
const Bytes kCrossing = Line({{20, 60}, {180, 60}});
const Bytes kOutside = Line({{10, 90}, {190, 90}});
const Bytes kTouchingCircle = RecordBuilder().Circle(4, 20, 100, 50).Take();
const Bytes kCrossingCircle = RecordBuilder().Circle(6, 20, 100, 80).Take();
const Bytes kCrossingSolid = RecordBuilder().SolidCircle(1, 20, 100, 80).Take();
// A flat arc bulging up to y = 48, inside; a half circle that dips to y = 0.
const Bytes kFlatArc = RecordBuilder().Polyline(2).Start(60, 40).Bulge(-2000, 140, 40).End().Take();
const Bytes kDeepArc = RecordBuilder().Polyline(2).Start(60, 40).Bulge(10000, 140, 40).End().Take();
// A half circle about (100, 50) of radius 80 passing round the rectangle.
const Bytes kArcAround =
    RecordBuilder().Polyline(2).Start(20, 50).Bulge(10000, 180, 50).End().Take();

TEST(ClearRegion, WhatEachVariantDeletes) {
  const std::vector<Bytes> all = {kInsideLine, kOneVertexOut,   kCrossing,
                                  kOutside,    kTouchingCircle, kFlatArc,
                                  kDeepArc,    kArcAround,      kCrossingSolid};
  struct Case {
    const char* name;
    int variant;
    std::vector<Bytes> kept;
  };
  const Case cases[] = {
      {"inside objects",
       kInside,
       {kOneVertexOut, kCrossing, kOutside, kDeepArc, kArcAround, kCrossingSolid}},
      {"delete intersections", kDelete, {kOutside, kArcAround}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (const Bytes& record : all) f.Add(record);
    unsigned steps = f.image.StepCount();
    f.Clear(c.variant);
    EXPECT_EQ(PresentRecords(f.image), c.kept);
    EXPECT_EQ(f.image.StepCount(), steps + 1);
    ExpectInvariants(f.image);
    f.image.Undo();
    EXPECT_EQ(PresentRecords(f.image), all);
    ExpectInvariants(f.image);
  }
}

TEST(ClearRegion, EmptyRectangleMakesAnEmptyStep) {
  Fixture f;
  f.Add(kOutside);
  f.Clear(kCut);
  EXPECT_EQ(PresentRecords(f.image), std::vector<Bytes>{kOutside});
  EXPECT_EQ(f.image.StepCount(), 2u);
  ExpectInvariants(f.image);
}

TEST(ClearRegion, CutKeepsThePartsOutside) {
  struct Case {
    const char* name;
    Bytes record;
    std::vector<Bytes> kept;
  };
  const Case cases[] = {
      // Two pieces ending exactly on the borders.
      {"straight line", kCrossing, {Line({{20, 60}, {50, 60}}), Line({{150, 60}, {180, 60}})}},
      // In at the top, out at the right, across two segments.
      {"corner path",
       Line({{100, 100}, {100, 50}, {200, 50}}),
       {Line({{100, 100}, {100, 70}}), Line({{150, 50}, {200, 50}})}},
      {"wholly inside", kInsideLine, {}},
      {"outside", kOutside, {kOutside}},
      {"arc round the rectangle", kArcAround, {kArcAround}},
      // The circle crosses the top border at 100 ± 17.32: the arc of 240°
      // above it stays, as a bulge of tan(60°).
      {"circle across one border",
       kCrossingCircle,
       {RecordBuilder().Polyline(6).Start(117, 70).Bulge(17321, 83, 70).End().Take()}},
      {"solid circle across a border", kCrossingSolid, {kCrossingSolid}},
      {"region across a border",
       RecordBuilder()
           .Region(1)
           .Start(20, 40)
           .Line(100, 40)
           .Line(100, 20)
           .Line(20, 40)
           .End()
           .Take(),
       {RecordBuilder()
            .Region(1)
            .Start(20, 40)
            .Line(100, 40)
            .Line(100, 20)
            .Line(20, 40)
            .End()
            .Take()}},
      {"region inside",
       RecordBuilder()
           .Region(1)
           .Start(60, 40)
           .Line(100, 40)
           .Line(100, 60)
           .Line(60, 40)
           .End()
           .Take(),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.Add(c.record);
    f.Clear(kCut);
    EXPECT_EQ(PresentRecords(f.image), c.kept);
    ExpectInvariants(f.image);
    // Undo brings the object back and hides every piece; redo the reverse.
    f.image.Undo();
    EXPECT_EQ(PresentRecords(f.image), std::vector<Bytes>{c.record});
    f.image.Redo();
    EXPECT_EQ(PresentRecords(f.image), c.kept);
    ExpectInvariants(f.image);
  }
}

TEST(ClearRegion, CutArcsStayOnTheirCircle) {
  // A half circle about (100, 20) of radius 60 that enters by the left
  // border, leaves and enters again by the top and leaves by the right:
  // three pieces outside, every vertex on the circle.
  Fixture f;
  f.Add(RecordBuilder().Polyline(2).Start(40, 20).Bulge(-10000, 160, 20).End().Take());
  f.Clear(kCut);
  std::vector<Bytes> kept = PresentRecords(f.image);
  ASSERT_EQ(kept.size(), 3u);
  for (const Bytes& piece : kept) {
    vec::EntryReader reader(piece.data());
    vec::Entry entry;
    while (reader.Next(entry)) {
      EXPECT_NEAR(std::hypot(entry.x - 100, entry.y - 20), 60, 1.0);
      EXPECT_TRUE(entry.tag == vec::kStart || entry.tag == vec::kBulge);
    }
  }
  ExpectInvariants(f.image);
}

TEST(ClearRegion, UnusableTemporaryDirectoryFallsBackToTheProgramDirectory) {
  platform::ScriptedResponder responder;
  platform::testing::ScopedDir programDir;
  std::string savedTmp = platform::TmpDir();
  std::string savedProgram = platform::ProgramDir();
  platform::SetProgramDir(programDir.Path());
  platform::SetTmpDir("/nonexistent-lumo-dir/");
  Fixture f;
  f.Add(kCrossing);
  f.Clear(kCut);
  EXPECT_EQ(responder.Texts(), std::vector<std::string>{"Invalid directory for temporary files"});
  EXPECT_EQ(platform::TmpDir(), platform::ProgramDir());
  EXPECT_EQ(PresentRecords(f.image).size(), 2u);
  f.Clear(kDelete);
  EXPECT_EQ(responder.Texts().size(), 1u);
  platform::SetTmpDir(savedTmp);
  platform::SetProgramDir(savedProgram);
}

TEST(ClearRegion, ShortWriteLeavesTheImageUnchanged) {
  platform::ScriptedResponder responder;
  Fixture f;
  f.Add(kCrossing);
  unsigned steps = f.image.StepCount();
  platform::faults::FailWritesAfter(3, ENOSPC);
  f.Clear(kCut);
  platform::faults::Clear();
  EXPECT_EQ(responder.Texts(), std::vector<std::string>{"Not enough disk space for output"});
  EXPECT_EQ(PresentRecords(f.image), std::vector<Bytes>{kCrossing});
  EXPECT_EQ(f.image.StepCount(), steps);
  ExpectInvariants(f.image);
}

}  // namespace
