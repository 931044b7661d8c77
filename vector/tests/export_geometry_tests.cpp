// Which holes the exports cut from which fills: the view paints fills larger
// first and each hole white over whatever was painted before it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "vector/export_geometry.h"
#include "vector/tests/vec_test_support.h"

namespace {

using vectest::Bytes;

// A closed square region with its lower corner at (x, y): the last line returns to the start
// point. The cases below pass 0 as `fill` for a hole and a nonzero value for a fill.
Bytes Square(int fill, int x, int y, int side) {
  return vec::RecordBuilder()
      .Region(fill)
      .Start(x, y)
      .Line(x + side, y)
      .Line(x + side, y + side)
      .Line(x, y + side)
      .Line(x, y)
      .End()
      .Take();
}

TEST(PlanFills, HolesCutTheFillsThatShowThemCut) {
  struct Named {
    std::string name;
    Bytes record;
  };
  struct Case {
    const char* name;
    // Stored in this order, which need not be the painting order: in the last case A (side 20) is
    // added before H (side 50), yet H is painted first, so A covers it and H ends up loose.
    std::vector<Named> objects;
    // Each fill (in drawing order) with its holes, then the loose holes.
    std::string expected;
  } cases[] = {
      {"nested four deep: the inner hole lies in the outer fill's hole already",
       {{"A", Square(1, 0, 0, 100)},
        {"H", Square(0, 10, 10, 80)},
        {"B", Square(1, 20, 20, 60)},
        {"H2", Square(0, 30, 30, 40)}},
       "A:H B:H2 |"},
      {"a hole in two fills, one over the other, cuts both",
       {{"A", Square(1, 0, 0, 100)}, {"B", Square(1, 10, 10, 60)}, {"H", Square(0, 20, 20, 20)}},
       "A:H B:H |"},
      {"circles as fills and holes",
       {{"D", vec::RecordBuilder().SolidCircle(1, 50, 50, 50).Take()},
        {"H", Square(0, 40, 40, 20)},
        {"S", Square(2, 200, 200, 40)},
        {"O", vec::RecordBuilder().SolidCircle(0, 10, 220, 220).Take()}},
       "D:H S:O |"},
      {"a hole on the fill's edge still cuts it; one outside cuts nothing",
       {{"A", Square(1, 0, 0, 100)}, {"E", Square(0, 0, 0, 30)}, {"L", Square(0, 300, 0, 30)}},
       "A:E | L"},
      {"a hole larger than the fill is painted before it and cuts nothing",
       {{"A", Square(1, 10, 10, 20)}, {"H", Square(0, 0, 0, 50)}},
       "A: | H"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVecImage image;
    ASSERT_EQ(image.Load(500, 500), 1);
    for (const Named& object : c.objects) vectest::AddRecord(image, object.record);
    // Keyed by record address, because the plan refers to records by pointer; the image must
    // therefore stay unedited until the names have been looked up.
    std::map<const std::uint8_t*, std::string> names;
    std::size_t i = 0;
    // Pairing by a running index relies on the visit following the order in which the objects were
    // added.
    image.ForEachPresent([&](vec::RecordRef, const std::uint8_t* record, std::size_t) {
      names[record] = c.objects[i++].name;
    });
    vec::FillPlan plan = vec::PlanFills(image);
    std::string got;
    for (const vec::Fill& fill : plan.fills) {
      // An address missing from the map yields an empty name, so a plan pointing elsewhere shows
      // up as a text mismatch.
      got += names[fill.record] + ":";
      for (const std::uint8_t* hole : fill.holes) got += names[hole];
      // Every fill ends with a space, even one without holes, hence "A: | H" in the last case.
      got += " ";
    }
    got += "|";
    for (const std::uint8_t* hole : plan.looseHoles) got += " " + names[hole];
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
