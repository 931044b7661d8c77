// Creating and modifying objects: the records each edit writes, checked
// byte for byte where the geometry is exact, with the image's invariants
// after every edit, undo and redo.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/messages.h"
#include "platform/recording_dc.h"
#include "vector/tests/vec_test_support.h"
#include "vector/vec_image.h"
#include "vector/vec_shape.h"

namespace {

using vec::Entry;
using vec::RecordBuilder;
using vec::RecordRef;
using vectest::AddRecord;
using vectest::Bytes;
using vectest::ExpectInvariants;
using vectest::PresentRecords;

// A 200 × 100 image with the origin (10, 20): view y = Ky − y, Ky = 2·100 − 20 − 2 = 178,
// view x = 10 + x.
struct Fixture {
  CVecImage image;
  Fixture() {
    EXPECT_EQ(image.Load(200, 100), 1);
    image.SetOrigin(10, 20);
    CVecImage::SetCurrentDrawingWidth(3);
    CVecImage::SetHoleMode(false);
  }
  RecordRef Add(const Bytes& record) { return AddRecord(image, record); }
  RecordRef Pick(RecordRef ref, int segment = 0, int nearerEnd = 0) {
    image.SetPickedObject(ref);
    image.SetPickedSegment(segment);
    image.SetNearerEnd(nearerEnd);
    return ref;
  }
  // After an edit: invariants hold, undo restores `before`, redo brings `after` back.
  void CheckUndoRedo(const std::vector<Bytes>& before) {
    ExpectInvariants(image);
    std::vector<Bytes> after = PresentRecords(image);
    image.Undo();
    ExpectInvariants(image);
    EXPECT_EQ(PresentRecords(image), before);
    image.Redo();
    ExpectInvariants(image);
    EXPECT_EQ(PresentRecords(image), after);
  }
};

Bytes Line(int x0, int y0, int x1, int y1, int width = 2) {
  return RecordBuilder().Polyline(width).Start(x0, y0).Line(x1, y1).End().Take();
}

TEST(CreatePolyline, FromTheConstructionBuffer) {
  Fixture f;
  // View points A(20, 100), B(60, 100), an arc through (80, 120) to D(100, 100).
  f.image.AddConstructionVertex(20, 100);
  f.image.AddConstructionVertex(60, 100);
  f.image.AddConstructionArcVertex(80, 120, 100, 100);
  ASSERT_EQ(f.image.ConstructionVertexCount(), 3u);
  ASSERT_EQ(f.image.CreatePolyline(0), 1);
  EXPECT_EQ(f.image.ConstructionVertexCount(), 0u);
  // Record coordinates x = vx − 10, y = 178 − vy; the arc passes below the
  // chord on the screen, counter-clockwise: a half circle of bulge +10000.
  EXPECT_EQ(PresentRecords(f.image), (std::vector<Bytes>{RecordBuilder()
                                                             .Polyline(6)
                                                             .Start(10, 78)
                                                             .Line(50, 78)
                                                             .Bulge(10000, 90, 78)
                                                             .End()
                                                             .Take()}));
  f.CheckUndoRedo({});
}

TEST(CreatePolyline, RegionsHolesAndTooFewVertices) {
  Fixture f;
  f.image.AddConstructionVertex(20, 100);
  EXPECT_EQ(f.image.CreatePolyline(0), 0);
  EXPECT_EQ(f.image.ConstructionVertexCount(), 0u);
  EXPECT_EQ(f.image.StepCount(), 0u);
  for (bool holes : {false, true}) {
    CVecImage::SetHoleMode(holes);
    f.image.ClearConstruction();
    f.image.AddConstructionVertex(20, 100);
    f.image.AddConstructionVertex(60, 100);
    // Collinear points make a straight segment.
    f.image.AddConstructionArcVertex(70, 100, 80, 100);
    ASSERT_EQ(f.image.CreatePolyline(1), 1);
  }
  EXPECT_EQ(PresentRecords(f.image),
            (std::vector<Bytes>{
                RecordBuilder().Region(1).Start(10, 78).Line(50, 78).Line(70, 78).End().Take(),
                RecordBuilder().Region(0).Start(10, 78).Line(50, 78).Line(70, 78).End().Take()}));
  ExpectInvariants(f.image);
}

TEST(CreateCircle, ThreeKinds) {
  struct Case {
    const char* name;
    int kind;
    int solid;
    std::vector<int> points;  // view x0, y0, x1, y1
    std::vector<Bytes> records;
  };
  const Case cases[] = {
      {"centre and radius",
       0,
       0,
       {100, 100, 103, 104},
       {RecordBuilder().Circle(6, 5, 90, 78).Take()}},
      {"solid", 0, 1, {100, 100, 103, 104}, {RecordBuilder().SolidCircle(1, 5, 90, 78).Take()}},
      // Corners (2, 2) and (42, 32) image pixels: radius 15 about (17, 17).
      {"by borders", 2, 0, {4, 4, 84, 64}, {RecordBuilder().Circle(6, 30, 24, 144).Take()}},
      // Radius 10 pixels at (50, 50) with axes 5 pixels beyond it.
      {"with axes",
       1,
       0,
       {100, 100, 120, 100},
       {RecordBuilder().Circle(6, 20, 90, 78).Take(), Line(60, 78, 120, 78),
        Line(90, 108, 90, 48)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.image.AddConstructionVertex(c.points[0], c.points[1]);
    f.image.AddConstructionVertex(c.points[2], c.points[3]);
    ASSERT_EQ(f.image.ConstructionWords().size(), 6u);
    // The circle tool fills the buffer with its four integers.
    std::int32_t* words = f.image.ConstructionData();
    words[0] = c.points[0];
    words[1] = c.points[1];
    words[2] = c.points[2];
    words[3] = c.points[3];
    ASSERT_EQ(f.image.CreateCircle(c.kind, c.solid), 1);
    EXPECT_EQ(PresentRecords(f.image), c.records);
    f.CheckUndoRedo({});
  }
}

TEST(Modify, MoveCloneRotateWidthRadius) {
  const Bytes original = RecordBuilder()
                             .Polyline(2)
                             .Start(10, 10)
                             .Line(50, 10)
                             .ArcByCentre(false, 50, 30, 50, 50)
                             .Bulge(-3000, 70, 60)
                             .End()
                             .Take();
  const Bytes circle = RecordBuilder().Circle(4, 10, 100, 50).Take();
  struct Case {
    const char* name;
    Bytes record;
    int (*edit)(CVecImage&);
    std::vector<Bytes> expected;  // the present records after the edit
  };
  const Case cases[] = {
      // (dx, dy) in view coordinates moves y by −dy.
      {"move",
       original,
       [](CVecImage& i) { return i.MovePicked(5, 7); },
       {RecordBuilder()
            .Polyline(2)
            .Start(15, 3)
            .Line(55, 3)
            .ArcByCentre(false, 55, 23, 55, 43)
            .Bulge(-3000, 75, 53)
            .End()
            .Take()}},
      {"clone",
       original,
       [](CVecImage& i) { return i.ClonePicked(5, 7); },
       {original, RecordBuilder()
                      .Polyline(2)
                      .Start(15, 3)
                      .Line(55, 3)
                      .ArcByCentre(false, 55, 23, 55, 43)
                      .Bulge(-3000, 75, 53)
                      .End()
                      .Take()}},
      // Direction (0, 5) about the view point (20, 168) (record (10, 10)):
      // +x turns onto +y of the view, down the screen: record (x, y) becomes
      // (10 + (y − 10), 10 − (x − 10)).
      {"rotate a quarter turn",
       original,
       [](CVecImage& i) { return i.RotatePicked(20, 168, 0, 5); },
       {RecordBuilder()
            .Polyline(2)
            .Start(10, 10)
            .Line(10, -30)
            .ArcByCentre(false, 30, -30, 50, -30)
            .Bulge(-3000, 60, -50)
            .End()
            .Take()}},
      {"rotate without direction",
       original,
       [](CVecImage& i) { return i.RotatePicked(20, 168, 0, 0); },
       {original}},
      {"width of a polyline",
       original,
       [](CVecImage& i) { return i.SetPickedWidth(); },
       {RecordBuilder()
            .Polyline(6)
            .Start(10, 10)
            .Line(50, 10)
            .ArcByCentre(false, 50, 30, 50, 50)
            .Bulge(-3000, 70, 60)
            .End()
            .Take()}},
      {"width of a circle",
       circle,
       [](CVecImage& i) { return i.SetPickedWidth(); },
       {RecordBuilder().Circle(6, 10, 100, 50).Take()}},
      {"width of a region",
       RecordBuilder().Region(1).Start(0, 0).Line(9, 9).End().Take(),
       [](CVecImage& i) { return i.SetPickedWidth(); },
       {RecordBuilder().Region(1).Start(0, 0).Line(9, 9).End().Take()}},
      // Through the view point (110 + 7, 178 − 50 − 24): distance 25 from the centre.
      {"radius",
       circle,
       [](CVecImage& i) { return i.SetPickedRadius(117, 104); },
       {RecordBuilder().Circle(4, 25, 100, 50).Take()}},
      {"delete", circle, [](CVecImage& i) { return i.DeletePicked(); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.Pick(f.Add(c.record));
    std::vector<Bytes> before = PresentRecords(f.image);
    unsigned steps = f.image.StepCount();
    int result = c.edit(f.image);
    EXPECT_EQ(PresentRecords(f.image), c.expected);
    if (c.expected == before) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(f.image.StepCount(), steps);
      continue;
    }
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(f.image.IsModified());
    f.CheckUndoRedo(before);
  }
}

TEST(Modify, VertexBulgeStraightenAndDeleteVertex) {
  // Half circle by centre from (40, 0) to (40, 40) about (40, 20), clockwise.
  const Bytes shape = RecordBuilder()
                          .Polyline(2)
                          .Start(0, 0)
                          .Line(40, 0)
                          .ArcByCentre(true, 40, 20, 40, 40)
                          .Line(0, 40)
                          .End()
                          .Take();
  struct Case {
    const char* name;
    int segment;  // picked segment or vertex
    int (*edit)(CVecImage&);
    Bytes expected;
  };
  const Case cases[] = {
      // Vertex 2 moved by view (0, −20), record (0, +20): the arc by centre
      // keeps its half circle on the new chord.
      {"move the arc's end", 2, [](CVecImage& i) { return i.MovePickedVertex(0, -20); },
       RecordBuilder()
           .Polyline(2)
           .Start(0, 0)
           .Line(40, 0)
           .ArcByCentre(true, 40, 30, 40, 60)
           .Line(0, 40)
           .End()
           .Take()},
      {"move the start", 0, [](CVecImage& i) { return i.MovePickedVertex(-4, 3); },
       RecordBuilder()
           .Polyline(2)
           .Start(-4, -3)
           .Line(40, 0)
           .ArcByCentre(true, 40, 20, 40, 40)
           .Line(0, 40)
           .End()
           .Take()},
      // Segment 0 through the view point (10 + 20, 178 − (−20)): a half circle below.
      {"bulge a line", 0, [](CVecImage& i) { return i.SetPickedBulge(30, 198); },
       RecordBuilder()
           .Polyline(2)
           .Start(0, 0)
           .Bulge(10000, 40, 0)
           .ArcByCentre(true, 40, 20, 40, 40)
           .Line(0, 40)
           .End()
           .Take()},
      {"straighten the arc", 1, [](CVecImage& i) { return i.StraightenPicked(); },
       RecordBuilder().Polyline(2).Start(0, 0).Line(40, 0).Line(40, 40).Line(0, 40).End().Take()},
      {"delete the first vertex", 0, [](CVecImage& i) { return i.DeletePickedVertex(0); },
       RecordBuilder()
           .Polyline(2)
           .Start(40, 0)
           .ArcByCentre(true, 40, 20, 40, 40)
           .Line(0, 40)
           .End()
           .Take()},
      {"delete the last vertex", 3, [](CVecImage& i) { return i.DeletePickedVertex(0); },
       RecordBuilder()
           .Polyline(2)
           .Start(0, 0)
           .Line(40, 0)
           .ArcByCentre(true, 40, 20, 40, 40)
           .End()
           .Take()},
      {"delete a corner straight", 1, [](CVecImage& i) { return i.DeletePickedVertex(0); },
       RecordBuilder().Polyline(2).Start(0, 0).Line(40, 40).Line(0, 40).End().Take()},
      // The right angle at (40, 0) replaced by the arc through it: a half
      // circle on the chord (0, 0)–(40, 40); east then north is a left turn,
      // counter-clockwise.
      {"delete a corner by an arc", 1, [](CVecImage& i) { return i.DeletePickedVertex(1); },
       RecordBuilder().Polyline(2).Start(0, 0).Bulge(10000, 40, 40).Line(0, 40).End().Take()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.Pick(f.Add(shape), c.segment);
    ASSERT_EQ(c.edit(f.image), 1);
    EXPECT_EQ(PresentRecords(f.image), std::vector<Bytes>{c.expected});
    f.CheckUndoRedo({shape});
  }
  // A polyline of two vertices keeps them.
  Fixture f;
  f.Pick(f.Add(Line(0, 0, 10, 10)), 1);
  EXPECT_EQ(f.image.DeletePickedVertex(0), 0);
  EXPECT_EQ(PresentRecords(f.image), std::vector<Bytes>{Line(0, 0, 10, 10)});
}

TEST(JoinPicked, ReversesToMeetAtThePickedEnds) {
  // First picked near its start (flag 0): reversed. Second picked near its
  // end (flag 1): reversed, so its picked end comes first; its arc by centre
  // turns from 'C' into 'c'.
  Fixture f;
  RecordRef first = f.Add(RecordBuilder().Polyline(4).Start(0, 0).Bulge(2000, 20, 0).End().Take());
  RecordRef second = f.Add(
      RecordBuilder().Polyline(2).Start(100, 0).ArcByCentre(true, 100, 10, 100, 20).End().Take());
  std::vector<Bytes> before = PresentRecords(f.image);
  f.Pick(second, 0, 1);
  EXPECT_EQ(f.image.JoinPicked(second, 0), 0);  // the same polyline twice
  ASSERT_EQ(f.image.JoinPicked(first, 0), 1);
  EXPECT_EQ(PresentRecords(f.image), (std::vector<Bytes>{RecordBuilder()
                                                             .Polyline(4)
                                                             .Start(20, 0)
                                                             .Bulge(-2000, 0, 0)
                                                             .Line(100, 20)
                                                             .ArcByCentre(false, 100, 10, 100, 0)
                                                             .End()
                                                             .Take()}));
  f.CheckUndoRedo(before);
  // Regions are not joined.
  Fixture g;
  RecordRef region =
      g.Add(RecordBuilder().Region(1).Start(0, 0).Line(5, 5).Line(0, 5).End().Take());
  g.Pick(g.Add(Line(50, 50, 60, 60)));
  EXPECT_EQ(g.image.JoinPicked(region, 1), 0);
}

TEST(BreakPicked, AtPointsVerticesAndCircles) {
  platform::RecordingDc dc;
  Fixture f;
  const Bytes polyline =
      RecordBuilder().Polyline(2).Start(0, 0).Line(40, 0).Line(40, 40).Line(80, 40).End().Take();
  RecordRef ref = f.Pick(f.Add(polyline));
  // At an existing vertex, vertices only: two records with the segments as they were.
  ASSERT_EQ(f.image.FindPosition(10 + 41, 20 + 2, 4, 1), 1);
  ASSERT_EQ(f.image.BreakPicked(dc, 1, 0, 0), 1);
  EXPECT_EQ(PresentRecords(f.image),
            (std::vector<Bytes>{
                RecordBuilder().Polyline(2).Start(0, 0).Line(40, 0).End().Take(),
                RecordBuilder().Polyline(2).Start(40, 0).Line(40, 40).Line(80, 40).End().Take()}));
  f.CheckUndoRedo({polyline});
  // The cross marks the split point: image (50, 20), view y = 2·100 − 20 − 2.
  std::vector<platform::DcCall> moves = dc.CallsOf(platform::DcCall::Kind::MoveTo);
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].points[0], (platform::Point{25 - 3, 89 - 3}));
  (void)ref;

  // Inside a straight segment.
  Fixture g;
  g.Pick(g.Add(polyline));
  ASSERT_EQ(g.image.FindPosition(10 + 40 + 2, 20 + 25, 4, 0), 1);
  ASSERT_EQ(g.image.BreakPicked(dc, 1, 0, 0), 1);
  EXPECT_EQ(PresentRecords(g.image),
            (std::vector<Bytes>{
                RecordBuilder().Polyline(2).Start(0, 0).Line(40, 0).Line(40, 25).End().Take(),
                RecordBuilder().Polyline(2).Start(40, 25).Line(40, 40).Line(80, 40).End().Take()}));
  g.CheckUndoRedo({polyline});

  // A circle opens into a full arc that starts and ends at the split point.
  Fixture h;
  const Bytes circle = RecordBuilder().Circle(4, 30, 100, 50).Take();
  h.Pick(h.Add(circle));
  ASSERT_EQ(h.image.FindPosition(10 + 132, 20 + 50, 4, 0), 1);
  ASSERT_EQ(h.image.BreakPicked(dc, 1, 0, 0), 1);
  std::vector<Bytes> opened = PresentRecords(h.image);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].size(), 17u);
  EXPECT_EQ(
      opened[0],
      RecordBuilder().Polyline(4).Start(130, 50).ArcByCentre(true, 100, 50, 130, 50).End().Take());
  h.CheckUndoRedo({circle});
}

TEST(BreakPicked, AnArcSplitsIntoTwoArcsOfItsCircle) {
  platform::RecordingDc dc;
  Fixture f;
  // A half circle below the chord (0, 0)–(100, 0), split at its bottom.
  const Bytes arc = RecordBuilder().Polyline(2).Start(0, 0).Bulge(10000, 100, 0).End().Take();
  f.Pick(f.Add(arc));
  ASSERT_EQ(f.image.FindPosition(10 + 50, 20 - 52, 4, 0), 1);
  ASSERT_EQ(f.image.BreakPicked(dc, 1, 0, 0), 1);
  EXPECT_EQ(PresentRecords(f.image),
            (std::vector<Bytes>{
                RecordBuilder().Polyline(2).Start(0, 0).Bulge(4142, 50, -50).End().Take(),
                RecordBuilder().Polyline(2).Start(50, -50).Bulge(4142, 100, 0).End().Take()}));
}

TEST(InsertVertex, SplitsTheSegmentAndPicksTheNewVertex) {
  platform::RecordingDc dc;
  Fixture f;
  const Bytes polyline =
      RecordBuilder().Polyline(2).Start(0, 0).Line(40, 0).Line(40, 40).End().Take();
  f.Pick(f.Add(polyline));
  ASSERT_EQ(f.image.FindPosition(10 + 20, 20 + 1, 4, 0), 1);
  ASSERT_EQ(f.image.InsertVertex(dc, 1, 0, 0), 1);
  EXPECT_EQ(PresentRecords(f.image), (std::vector<Bytes>{RecordBuilder()
                                                             .Polyline(2)
                                                             .Start(0, 0)
                                                             .Line(20, 0)
                                                             .Line(40, 0)
                                                             .Line(40, 40)
                                                             .End()
                                                             .Take()}));
  EXPECT_EQ(f.image.PickedSegment(), 1);
  // The next edit moves the inserted vertex.
  ASSERT_EQ(f.image.MovePickedVertex(0, -10), 1);
  EXPECT_EQ(PresentRecords(f.image), (std::vector<Bytes>{RecordBuilder()
                                                             .Polyline(2)
                                                             .Start(0, 0)
                                                             .Line(20, 10)
                                                             .Line(40, 0)
                                                             .Line(40, 40)
                                                             .End()
                                                             .Take()}));
  ExpectInvariants(f.image);
}

TEST(Modify, NothingPickedOrWrongKindChangesNothing) {
  Fixture f;
  RecordRef circle = f.Add(RecordBuilder().Circle(4, 10, 100, 50).Take());
  f.image.SetPickedObject(vec::kNoRecord);
  EXPECT_EQ(f.image.DeletePicked(), 0);
  EXPECT_EQ(f.image.MovePicked(1, 1), 0);
  f.Pick(circle);
  EXPECT_EQ(f.image.StraightenPicked(), 0);
  EXPECT_EQ(f.image.MovePickedVertex(1, 1), 0);
  EXPECT_EQ(f.image.DeletePickedVertex(0), 0);
  platform::RecordingDc dc;
  EXPECT_EQ(f.image.InsertVertex(dc, 1, 0, 0), 0);
  ASSERT_EQ(f.image.DeletePicked(), 1);
  // A deleted pick is no longer edited.
  EXPECT_EQ(f.image.MovePicked(1, 1), 0);
  EXPECT_EQ(f.image.StepCount(), 2u);
  ExpectInvariants(f.image);
}

}  // namespace

namespace {

TEST(Modify, FullImageRefusesEditsAndKeepsItsRecords) {
  // Nine chunks of 0xEFFF bytes each hold one large polyline: the next edit
  // finds no room, says so, and leaves records and journal as they were.
  platform::ScriptedResponder responder;
  Fixture f;
  RecordBuilder big;
  big.Polyline(2).Start(0, 0);
  for (int i = 0; i < 11000; ++i) big.Line(i % 100, i / 100);
  big.End();
  Bytes record = big.Take();
  RecordRef last = vec::kNoRecord;
  for (unsigned chunk = 1; chunk < CVecImage::kMaxChunks; ++chunk) last = f.Add(record);
  ASSERT_EQ(f.image.LastChunk(), CVecImage::kMaxChunks - 1);
  f.Pick(last);
  std::vector<Bytes> before = PresentRecords(f.image);
  unsigned steps = f.image.StepCount();
  EXPECT_EQ(f.image.MovePicked(1, 1), 0);
  EXPECT_EQ(f.image.ClonePicked(1, 1), 0);
  EXPECT_EQ(responder.Texts(),
            (std::vector<std::string>{"Not enough memory", "Not enough memory"}));
  EXPECT_EQ(PresentRecords(f.image), before);
  EXPECT_EQ(f.image.StepCount(), steps);
  EXPECT_EQ(f.image.PickedObject(), last);
  ExpectInvariants(f.image);
}

}  // namespace
