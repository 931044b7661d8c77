// Cases shared by the tool tests over a bitmap host and over the real view:
// objects made in the image, their decoding into image pixels of the view,
// and the tables of tool steps with what they must give. Points are image
// pixels counted from the top left; modifiers are the machine's flags.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/dc.h"
#include "vector/arc_geometry.h"
#include "vector/vec_image.h"
#include "vector/vec_record.h"
#include "vector/vec_shape.h"
#include "view/tools/vec_tools.h"

namespace toolcases {

// A present object decoded into image pixels of the view (y down).
struct Object {
  std::uint8_t kind = 0;
  int widthOrFill = 0;
  std::vector<char> tags;             // 'S', 'L', 'A', 'C', 'c'
  std::vector<vec::PointD> vertices;  // polylines and regions
  vec::PointD centre;                 // circles
  double radius = 0;
};

inline bool Same(vec::PointD a, vec::PointD b) {
  return std::fabs(a.x - b.x) < 0.01 && std::fabs(a.y - b.y) < 0.01;
}

inline int RecordX(double px) { return static_cast<int>(std::lround(px * 2)); }
inline int RecordY(const CVecImage& image, double py) {
  return image.Ky() - static_cast<int>(std::lround(py * 2));
}

// A polyline of one pixel width made directly in the image (one journal step).
inline void AddPolyline(CVecImage& image, const std::vector<vec::PointD>& points) {
  vec::RecordBuilder builder;
  builder.Polyline(2).Start(RecordX(points[0].x), RecordY(image, points[0].y));
  for (std::size_t i = 1; i < points.size(); ++i) {
    builder.Line(RecordX(points[i].x), RecordY(image, points[i].y));
  }
  std::vector<std::uint8_t> record = builder.End().Take();
  ASSERT_TRUE(image.BeginEdit(1, 0, record.size()));
  image.AppendRecord(record);
  image.EndEdit();
}

inline void AddCircle(CVecImage& image, double cx, double cy, double r) {
  std::vector<std::uint8_t> record =
      vec::RecordBuilder()
          .Circle(2, static_cast<int>(r * 2), RecordX(cx), RecordY(image, cy))
          .Take();
  ASSERT_TRUE(image.BeginEdit(1, 0, record.size()));
  image.AppendRecord(record);
  image.EndEdit();
}

inline std::vector<Object> Objects(const CVecImage& image) {
  std::vector<Object> objects;
  image.ForEachPresent([&](vec::RecordRef, const std::uint8_t* record, std::size_t) {
    Object object;
    object.kind = record[0];
    if (vec::IsCircleKind(record[0])) {
      vec::CircleFields circle = vec::DecodeCircle(record);
      object.widthOrFill = circle.widthOrFill;
      object.centre = {circle.centreX / 2.0, (image.Ky() - circle.centreY) / 2.0};
      object.radius = circle.radius / 2.0;
    } else if (vec::IsPolylineKind(record[0])) {
      vec::Shape shape = vec::DecodeShape(record);
      object.widthOrFill = shape.widthOrFill;
      for (const vec::Entry& entry : shape.entries) {
        object.tags.push_back(static_cast<char>(entry.tag));
        object.vertices.push_back({entry.x / 2.0, (image.Ky() - entry.y) / 2.0});
      }
    }
    objects.push_back(object);
  });
  return objects;
}

// ---- Esc in the middle of each tool -------------------------------------------

// A polyline and a circle the modification tools pick.
inline void AddEscFixture(CVecImage& image) {
  AddPolyline(image, {{20, 20}, {60, 20}, {60, 60}});
  AddCircle(image, 120, 80, 15);
}

struct EscCase {
  int command;
  std::vector<platform::Point> clicks;
  int modifiers;
};

inline const std::vector<EscCase>& EscCases() {
  namespace cmd = view::cmd;
  static const std::vector<EscCase> cases = {
      {cmd::kPolyline, {{10, 100}, {40, 110}, {50, 130}}, 0},
      {cmd::kPolyline, {{10, 100}, {40, 110}}, view::kControl},
      {cmd::kSolidRegion, {{10, 100}, {40, 110}}, 0},
      {cmd::kCircleCentreRadius, {{100, 30}}, 0},
      {cmd::kCircleBorders, {{100, 30}}, 0},
      {cmd::kRectangle, {{100, 30}}, 0},
      {cmd::kDelete, {{40, 20}}, 0},
      {cmd::kMoveObject, {{40, 20}, {40, 20}}, 0},
      {cmd::kMoveVertex, {{40, 20}, {60, 20}, {60, 20}}, 0},
      {cmd::kChangeBulge, {{40, 20}}, 0},
      {cmd::kJoin, {{40, 20}}, 0},
      {cmd::kBreak, {{40, 20}}, 0},
      {cmd::kInsertVertex, {{40, 20}}, 0},
      {cmd::kDeleteVertex, {{40, 20}}, 0},
      {cmd::kClone, {{135, 80}, {135, 80}}, 0},
      {cmd::kChangeRadius, {{135, 80}}, 0},
      {cmd::kRotate, {{40, 20}, {40, 20}}, 0},
      {cmd::kClearCutIntersections, {}, 0},
  };
  return cases;
}

// ---- The modification tools on one polyline ------------------------------------

inline std::vector<vec::PointD> ModifyFixture() { return {{20, 20}, {60, 20}, {60, 60}}; }

struct ModifyCase {
  const char* name;
  int command;
  std::vector<platform::Point> clicks;
  int lastModifiers;
  std::vector<vec::PointD> vertices;  // of the polyline afterwards
  std::vector<char> tags;             // checked when given
};

inline const std::vector<ModifyCase>& ModifyCases() {
  namespace cmd = view::cmd;
  static const std::vector<ModifyCase> cases = {
      {"move",
       cmd::kMoveObject,
       {{40, 20}, {40, 20}, {50, 30}},
       0,
       {{30, 30}, {70, 30}, {70, 70}},
       {}},
      {"move vertex",
       cmd::kMoveVertex,
       {{40, 20}, {60, 20}, {60, 20}, {65, 10}},
       0,
       {{20, 20}, {65, 10}, {60, 60}},
       {}},
      {"bulge",
       cmd::kChangeBulge,
       {{40, 20}, {40, 10}},
       0,
       {{20, 20}, {60, 20}, {60, 60}},
       {'S', 'A', 'L'}},
      {"insert vertex then move it",
       cmd::kInsertVertex,
       {{40, 20}, {40, 20}, {40, 5}},
       0,
       {{20, 20}, {40, 5}, {60, 20}, {60, 60}},
       {}},
      {"delete vertex",
       cmd::kDeleteVertex,
       {{40, 20}, {60, 20}},
       0,
       {{20, 20}, {60, 60}},
       {'S', 'L'}},
      {"delete vertex with Ctrl: an arc through it",
       cmd::kDeleteVertex,
       {{40, 20}, {60, 20}},
       view::kControl,
       {{20, 20}, {60, 60}},
       {}},
      {"rotate 90°",
       cmd::kRotate,
       {{40, 20}, {60, 60}, {60, 30}},
       0,
       {{20, 100}, {20, 60}, {60, 60}},
       {}},
  };
  return cases;
}

// The image holds the one polyline as the case says.
inline void ExpectModified(const CVecImage& image, const ModifyCase& c) {
  std::vector<Object> objects = Objects(image);
  ASSERT_EQ(objects.size(), 1u);
  ASSERT_EQ(objects[0].vertices.size(), c.vertices.size());
  for (std::size_t i = 0; i < c.vertices.size(); ++i) {
    EXPECT_TRUE(Same(objects[0].vertices[i], c.vertices[i]))
        << i << ": " << objects[0].vertices[i].x << "," << objects[0].vertices[i].y;
  }
  if (!c.tags.empty()) {
    EXPECT_EQ(objects[0].tags, c.tags);
  }
  if (c.lastModifiers & view::kControl) {
    EXPECT_NE(objects[0].tags[1], 'L');
  }
}

}  // namespace toolcases
