// Picking and searching: which object a click finds, the nearer-end flag,
// vertex searches with their beeps, and the split position on an object.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/beep.h"
#include "vector/tests/vec_test_support.h"
#include "vector/vec_image.h"

namespace {

using vec::RecordBuilder;
using vec::RecordRef;
using vectest::AddRecord;

// Records the tones of a test.
class BeepLog {
 public:
  BeepLog() {
    m_previous = platform::SetBeepHandler(
        [this](unsigned hz, unsigned ms) { m_beeps.emplace_back(hz, ms); });
  }
  ~BeepLog() { platform::SetBeepHandler(m_previous); }
  const std::vector<std::pair<unsigned, unsigned>>& Beeps() const { return m_beeps; }

 private:
  std::vector<std::pair<unsigned, unsigned>> m_beeps;
  platform::BeepHandler m_previous;
};

// An image with its origin away from 0, so that every search must convert
// image coordinates to record coordinates. Its records are added by edits,
// or with `loaded` are the body of the file the image is loaded from again
// after each addition (what the searches find through the grid of the body).
struct Fixture {
  CVecImage image;
  static constexpr int kOx = 40;
  static constexpr int kOy = 30;
  explicit Fixture(bool loaded = false) : m_loaded(loaded) {
    EXPECT_EQ(image.Load(400, 300), 1);
    image.SetOrigin(kOx, kOy);
  }
  // Adds a record given in record coordinates.
  RecordRef Add(const vectest::Bytes& record) {
    if (!m_loaded) return AddRecord(image, record);
    RecordRef ref = vec::MakeRef(0, static_cast<std::uint32_t>(m_body.size()));
    m_body.insert(m_body.end(), record.begin(), record.end());
    vectest::HeaderFields fields;
    fields.width = 400;
    fields.height = 300;
    fields.originX = kOx;
    fields.originY = kOy;
    EXPECT_EQ(image.LoadBytes(vectest::MakeVecFile(vectest::Layout::V45, fields, m_body), "f.vec"),
              1);
    return ref;
  }
  static int X(int imageX) { return imageX - kOx; }
  static int Y(int imageY) { return imageY - kOy; }

 private:
  bool m_loaded;
  vectest::Bytes m_body;
};

// Runs a search test on records added by edits and on loaded records.
template <class Test>
void BothWays(Test test) {
  for (bool loaded : {false, true}) {
    SCOPED_TRACE(loaded ? "loaded records" : "added records");
    Fixture f(loaded);
    test(f);
  }
}

constexpr int kAll = 0x17;

// A straight segment from (100, 200) to (200, 200), then a half circle
// below its chord to (300, 200).
vectest::Bytes LineThenHalfCircle() {
  return RecordBuilder()
      .Polyline(2)
      .Start(Fixture::X(100), Fixture::Y(200))
      .Line(Fixture::X(200), Fixture::Y(200))
      .Bulge(10000, Fixture::X(300), Fixture::Y(200))
      .End()
      .Take();
}

TEST(Pick, CirclesByTheirRing) {
  BothWays([](Fixture& f) {
    RecordRef small = f.Add(RecordBuilder().Circle(2, 4, Fixture::X(100), Fixture::Y(100)).Take());
    // With tolerance 10 a click 3 units from the centre of a radius-4 circle
    // is on its ring (R − t is negative).
    EXPECT_EQ(f.image.Pick(103, 100, 10, kAll), 1);
    EXPECT_EQ(f.image.PickedObject(), small);
    EXPECT_EQ(f.image.Pick(115, 100, 10, kAll), 0);
    RecordRef big = f.Add(RecordBuilder().Circle(2, 50, Fixture::X(300), Fixture::Y(150)).Take());
    EXPECT_EQ(f.image.Pick(300, 150, 10, kAll), 0);  // the centre of a large circle
    EXPECT_EQ(f.image.Pick(300, 195, 10, kAll), 1);
    EXPECT_EQ(f.image.PickedObject(), big);
    EXPECT_EQ(f.image.Pick(300, 195, 10, 3), 0);  // circles masked out
  });
}

TEST(Pick, MaskSelectsSegmentKindsAndFilledObjects) {
  BothWays([](Fixture& f) {
    RecordRef polyline = f.Add(LineThenHalfCircle());
    RecordRef region = f.Add(RecordBuilder()
                                 .Region(1)
                                 .Start(Fixture::X(100), Fixture::Y(50))
                                 .Line(Fixture::X(150), Fixture::Y(50))
                                 .Line(Fixture::X(150), Fixture::Y(80))
                                 .Line(Fixture::X(100), Fixture::Y(50))
                                 .End()
                                 .Take());
    RecordRef solid =
        f.Add(RecordBuilder().SolidCircle(1, 10, Fixture::X(350), Fixture::Y(50)).Take());
    struct Case {
      const char* name;
      int x, y, mask;
      RecordRef expected;  // kNoRecord: nothing
      int segment;
    };
    const Case cases[] = {
        {"line", 150, 202, 1, polyline, 0},
        {"line masked out", 150, 202, 2, vec::kNoRecord, 0},
        {"arc bottom", 250, 150, 2, polyline, 1},
        {"arc masked out", 250, 150, 1, vec::kNoRecord, 0},
        // Inside the band of the arc's circle but on the chord side: not the arc.
        {"chord side of the arc", 250, 250, 3, vec::kNoRecord, 0},
        {"region without 16", 125, 51, 7, vec::kNoRecord, 0},
        {"region with 16", 125, 51, 0x17, region, 0},
        {"solid circle without 16", 360, 50, 7, vec::kNoRecord, 0},
        {"solid circle with 16", 360, 50, 0x14, solid, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      f.image.SetPickedObject(vec::kNoRecord);
      int found = f.image.Pick(c.x, c.y, 4, c.mask);
      EXPECT_EQ(found, c.expected == vec::kNoRecord ? 0 : 1);
      EXPECT_EQ(f.image.PickedObject(), c.expected);
      if (found) {
        EXPECT_EQ(f.image.PickedSegment(), c.segment);
      }
    }
  });
}

TEST(Pick, SmallArcWithinALargeTolerance) {
  // Radius 3, tolerance 10: a click on the arc itself picks it.
  BothWays([](Fixture& f) {
    f.Add(RecordBuilder()
              .Polyline(2)
              .Start(Fixture::X(100), Fixture::Y(100))
              .Bulge(10000, Fixture::X(106), Fixture::Y(100))
              .End()
              .Take());
    EXPECT_EQ(f.image.Pick(103, 97, 10, 2), 1);
  });
}

TEST(Pick, FirstStoredWinsAndEditedObjectsComeLast) {
  BothWays([](Fixture& f) {
    RecordRef first = f.Add(
        vectest::LineRecord(Fixture::X(0), Fixture::Y(100), Fixture::X(200), Fixture::Y(100)));
    RecordRef second = f.Add(
        vectest::LineRecord(Fixture::X(100), Fixture::Y(0), Fixture::X(100), Fixture::Y(200)));
    ASSERT_EQ(f.image.Pick(100, 100, 4, kAll), 1);
    EXPECT_EQ(f.image.PickedObject(), first);
    // Moving the first object by nothing rewrites it after the second.
    ASSERT_EQ(f.image.MovePicked(0, 0), 1);
    ASSERT_EQ(f.image.Pick(100, 100, 4, kAll), 1);
    EXPECT_EQ(f.image.PickedObject(), second);
  });
}

// Loaded records change under the searches by edits (a mark on the loaded
// record, the copy in a later chunk), undo, and a load of another file.
TEST(Pick, LoadedRecordsFollowEditsUndoAndReloads) {
  Fixture f(true);
  RecordRef across =
      f.Add(vectest::LineRecord(Fixture::X(0), Fixture::Y(100), Fixture::X(200), Fixture::Y(100)));
  RecordRef circle = f.Add(RecordBuilder().Circle(2, 20, Fixture::X(300), Fixture::Y(100)).Take());
  ASSERT_EQ(f.image.Pick(100, 101, 4, kAll), 1);
  EXPECT_EQ(f.image.PickedObject(), across);
  ASSERT_EQ(f.image.MovePicked(0, -50), 1);  // view y grows downwards
  EXPECT_EQ(f.image.Pick(100, 101, 4, kAll), 0);
  ASSERT_EQ(f.image.Pick(100, 151, 4, kAll), 1);
  RecordRef moved = f.image.PickedObject();
  EXPECT_NE(vec::RefChunk(moved), 0u);
  ASSERT_EQ(f.image.FindNearestVertex(1, 149, 65535, 0), 1);
  EXPECT_EQ(f.image.PickedObject(), moved);

  f.image.Undo();
  ASSERT_EQ(f.image.Pick(100, 101, 4, kAll), 1);
  EXPECT_EQ(f.image.PickedObject(), across);
  EXPECT_EQ(f.image.Pick(100, 151, 4, kAll), 0);
  ASSERT_EQ(f.image.FindNearestVertex(1, 149, 65535, 0), 1);
  EXPECT_EQ(f.image.PickedObject(), across);

  // Deleting leaves the loaded bytes with their mark: nothing to find.
  ASSERT_EQ(f.image.Pick(300, 121, 4, kAll), 1);
  EXPECT_EQ(f.image.PickedObject(), circle);
  ASSERT_EQ(f.image.DeletePicked(), 1);
  EXPECT_EQ(f.image.Pick(300, 121, 4, kAll), 0);

  // Another file at the same place: its objects, not the old ones.
  CVecImage& image = f.image;
  vectest::HeaderFields fields;
  fields.width = 400;
  fields.height = 300;
  fields.originX = Fixture::kOx;
  fields.originY = Fixture::kOy;
  vectest::Bytes body =
      vectest::LineRecord(Fixture::X(100), Fixture::Y(0), Fixture::X(100), Fixture::Y(200));
  ASSERT_EQ(image.LoadBytes(vectest::MakeVecFile(vectest::Layout::V45, fields, body), "g.vec"), 1);
  ASSERT_EQ(image.Pick(100, 101, 4, kAll), 1);
  EXPECT_EQ(image.PickedSegment(), 0);
  EXPECT_EQ(image.Pick(20, 101, 4, kAll), 0);
  ASSERT_EQ(image.FindNearestVertex(0, 100, 65535, 0), 1);
  EXPECT_EQ(image.PickedSegment(), 0);
  EXPECT_EQ(image.PickedObject(), vec::MakeRef(0, 0));
}

TEST(Pick, NearerEndOfAThreeSegmentPolyline) {
  BothWays([](Fixture& f) {
    f.Add(RecordBuilder()
              .Polyline(2)
              .Start(Fixture::X(0), Fixture::Y(100))
              .Line(Fixture::X(100), Fixture::Y(100))
              .Line(Fixture::X(200), Fixture::Y(100))
              .Line(Fixture::X(300), Fixture::Y(100))
              .End()
              .Take());
    struct Case {
      int x;
      int segment;
      int nearerEnd;
    };
    const Case cases[] = {{50, 0, 0},  {110, 1, 0}, {149, 1, 0},
                          {151, 1, 1}, {190, 1, 1}, {250, 2, 1}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.x);
      ASSERT_EQ(f.image.Pick(c.x, 101, 4, kAll), 1);
      EXPECT_EQ(f.image.PickedSegment(), c.segment);
      EXPECT_EQ(f.image.NearerEnd(), c.nearerEnd);
    }
  });
}

TEST(FindNearestVertex, VerticesWinCirclesFail) {
  BothWays([](Fixture& f) {
    BeepLog beeps;
    f.Add(RecordBuilder().Circle(2, 20, Fixture::X(100), Fixture::Y(100)).Take());
    // Only a circle near the point: a beep and no result.
    EXPECT_EQ(f.image.FindNearestVertex(100, 121, 65535, 0), 0);
    ASSERT_EQ(beeps.Beeps().size(), 1u);
    EXPECT_EQ(beeps.Beeps()[0], (std::pair<unsigned, unsigned>{1000, 100}));

    RecordRef line = f.Add(RecordBuilder()
                               .Polyline(2)
                               .Start(Fixture::X(200), Fixture::Y(100))
                               .Line(Fixture::X(260), Fixture::Y(100))
                               .Line(Fixture::X(260), Fixture::Y(160))
                               .End()
                               .Take());
    ASSERT_EQ(f.image.FindNearestVertex(255, 150, 65535, 0), 1);
    EXPECT_EQ(f.image.PickedObject(), line);
    EXPECT_EQ(f.image.PickedSegment(), 2);
    int x = 0, y = 0;
    ASSERT_EQ(f.image.GetPickedVertex(2, x, y), 1);
    EXPECT_EQ(std::pair(x, y), std::pair(260, 160));
    // The circle's ring is nearer than any vertex: it wins, and fails.
    EXPECT_EQ(f.image.FindNearestVertex(100, 80, 65535, 0), 0);
    // Segments compete when one of their ends is within the tolerance; the
    // segment's start vertex is the one chosen.
    ASSERT_EQ(f.image.FindNearestVertex(230, 101, 40, 1), 1);
    EXPECT_EQ(f.image.PickedSegment(), 0);
    ASSERT_EQ(f.image.FindNearestVertex(230, 101, 40, 0), 1);
    EXPECT_EQ(f.image.PickedSegment(), 0);
    EXPECT_EQ(f.image.FindNearestVertex(230, 101, 20, 0), 0);
  });
}

TEST(FindPickedVertex, ReplacesThePointOrBeeps) {
  Fixture f;
  BeepLog beeps;
  RecordRef line = f.Add(RecordBuilder()
                             .Polyline(2)
                             .Start(Fixture::X(10), Fixture::Y(10))
                             .Line(Fixture::X(50), Fixture::Y(10))
                             .Line(Fixture::X(50), Fixture::Y(60))
                             .End()
                             .Take());
  f.image.SetPickedObject(line);
  int x = 47, y = 14;
  ASSERT_EQ(f.image.FindPickedVertex(x, y, 6), 1);
  EXPECT_EQ(std::pair(x, y), std::pair(50, 10));
  EXPECT_EQ(f.image.PickedSegment(), 1);
  x = 30;
  y = 30;
  EXPECT_EQ(f.image.FindPickedVertex(x, y, 6), 0);
  EXPECT_EQ(std::pair(x, y), std::pair(30, 30));
  f.image.SetPickedObject(
      f.Add(RecordBuilder().Circle(2, 5, Fixture::X(200), Fixture::Y(200)).Take()));
  x = 200;
  y = 205;
  EXPECT_EQ(f.image.FindPickedVertex(x, y, 6), 0);
  EXPECT_EQ(beeps.Beeps(), (std::vector<std::pair<unsigned, unsigned>>{{300, 30}, {300, 30}}));
}

TEST(FindPosition, SplitPointsOnLinesArcsCirclesAndVertices) {
  Fixture f;
  RecordRef polyline = f.Add(LineThenHalfCircle());
  RecordRef circle = f.Add(RecordBuilder().Circle(2, 30, Fixture::X(100), Fixture::Y(80)).Take());
  f.image.SetPickedObject(polyline);
  // On the straight segment: the foot of the perpendicular.
  ASSERT_EQ(f.image.FindPosition(140, 203, 5, 0), 1);
  EXPECT_EQ(std::pair(f.image.SplitX(), f.image.SplitY()), std::pair(140, 200));
  EXPECT_EQ(f.image.PickedSegment(), 0);
  // Strictly within the tolerance.
  EXPECT_EQ(f.image.FindPosition(140, 205, 5, 0), 0);
  // On the arc: the nearest point of its circle.
  ASSERT_EQ(f.image.FindPosition(250, 147, 5, 0), 1);
  EXPECT_EQ(std::pair(f.image.SplitX(), f.image.SplitY()), std::pair(250, 150));
  EXPECT_EQ(f.image.PickedSegment(), 1);
  // Only at vertices: the nearer end of the segment found.
  ASSERT_EQ(f.image.FindPosition(180, 201, 5, 1), 1);
  EXPECT_EQ(std::pair(f.image.SplitX(), f.image.SplitY()), std::pair(200, 200));
  ASSERT_EQ(f.image.FindPosition(110, 201, 5, 1), 1);
  EXPECT_EQ(std::pair(f.image.SplitX(), f.image.SplitY()), std::pair(100, 200));
  // A circle: the point of its ring nearest to the click.
  f.image.SetPickedObject(circle);
  ASSERT_EQ(f.image.FindPosition(133, 80, 5, 0), 1);
  EXPECT_EQ(std::pair(f.image.SplitX(), f.image.SplitY()), std::pair(130, 80));
  EXPECT_EQ(f.image.FindPosition(115, 80, 5, 0), 0);
}

}  // namespace
