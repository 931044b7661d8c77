// The DXF 2000 drawing of a VEC image, written through dxflib into memory
// and from there through the platform's writer that replaces a file only
// when it is complete.
#include "vector/dxf_r2000.h"

#include <dxflib/dl_dxf.h>
#include <dxflib/dl_writer_ascii.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <new>
#include <numbers>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "vector/export_geometry.h"
#include "vector/vec_image.h"

namespace vec {
namespace {

// The layers, each entity BYLAYER. Holes that cut no fill show nothing in
// the view; they are kept on a layer that is off, so the drawing looks the
// same and nothing is lost.
constexpr char kLinesLayer[] = "LINES";
constexpr char kArcsLayer[] = "ARCS";
constexpr char kCirclesLayer[] = "CIRCLES";
constexpr char kFillsLayer[] = "FILLS";
constexpr char kHolesLayer[] = "HOLES";
constexpr int kColorByLayer = 256;
constexpr int kColorInk = 7;  // black on white paper, white on a dark screen
constexpr int kLineweightByLayer = -1;
// $INSUNITS: the drawing is in millimetres.
constexpr int kUnitsMillimetres = 4;
// Text is handed to the file in pieces of this size.
constexpr std::size_t kFlushBytes = 1 << 16;

// dxflib's ASCII writer with its output kept in memory: every group goes
// through these overrides, and the base class's own file is never opened
// (an empty name opens nothing). The text goes to an AtomicFileWriter in
// pieces, so a failed write is seen and the previous file survives.
//
// The OBJECTS section is held back until it is complete: dxflib writes its
// dictionaries and layouts without the owner handle (330) that readers check,
// and each object's owner is the dictionary that names it.
class MemoryWriter final : public DL_WriterA {
 public:
  explicit MemoryWriter(platform::AtomicFileWriter& file)
      : DL_WriterA("", DL_Codes::AC1015), m_file(file) {}

  void dxfReal(int code, double value) const override {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    Group(code, text);
  }
  void dxfInt(int code, int value) const override { Group(code, std::to_string(value)); }
  void dxfHex(int code, int value) const override {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
    Group(code, text);
  }
  void dxfString(int code, const char* value) const override { Group(code, value); }
  void dxfString(int code, const std::string& value) const override { Group(code, value); }

  void HoldObjects() { m_holding = true; }
  // Writes the held OBJECTS section with its owners.
  void ReleaseObjects() {
    m_holding = false;
    std::map<std::string, std::string> owners;
    std::string dictionary;
    for (std::size_t i = 0; i < m_held.size(); ++i) {
      const auto& [code, value] = m_held[i];
      if (code == 0) dictionary.clear();
      if (code == 5 && i > 0 && m_held[i - 1].first == 0 &&
          (m_held[i - 1].second == "DICTIONARY" || m_held[i - 1].second == "ACDBDICTIONARYWDFLT"))
        dictionary = value;
      if ((code == 350 || code == 360) && !dictionary.empty()) owners.emplace(value, dictionary);
    }
    for (std::size_t i = 0; i < m_held.size(); ++i) {
      const auto& [code, value] = m_held[i];
      Group(code, value);
      bool objectHandle = code == 5 && i > 0 && m_held[i - 1].first == 0;
      bool ownerFollows = i + 1 < m_held.size() && m_held[i + 1].first == 330;
      if (objectHandle && !ownerFollows) {
        auto owner = owners.find(value);
        Group(330, owner != owners.end() ? owner->second : std::string("0"));
      }
    }
    m_held.clear();
  }

  bool Flush(bool always) {
    if (m_failed) return false;
    if (!always && m_text.size() < kFlushBytes) return true;
    if (!m_file.Write(m_text.data(), m_text.size())) m_failed = true;
    m_text.clear();
    return !m_failed;
  }

 private:
  void Group(int code, const std::string& value) const {
    if (m_holding) {
      m_held.emplace_back(code, value);
      return;
    }
    char codeText[16];
    std::snprintf(codeText, sizeof codeText, "%3d\n", code);
    m_text += codeText;
    m_text += value;
    m_text += '\n';
  }

  platform::AtomicFileWriter& m_file;
  mutable std::string m_text;
  mutable std::vector<std::pair<int, std::string>> m_held;
  bool m_holding = false;
  bool m_failed = false;
};

// The standard lineweights of DXF (hundredths of a millimetre); a circle
// carries its width as the nearest of them, since a CIRCLE has no width.
constexpr int kLineweights[] = {0,  5,  9,  13, 15, 18,  20,  25,  30,  35,  40,  50,
                                53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};

int NearestLineweight(double millimetres) {
  double hundredths = millimetres * 100;
  int best = kLineweights[0];
  for (int weight : kLineweights)
    if (std::fabs(weight - hundredths) < std::fabs(best - hundredths)) best = weight;
  return best;
}

double NormalisedAngle(double radians) {
  double turn = 2 * std::numbers::pi;
  double angle = std::fmod(radians, turn);
  return angle < 0 ? angle + turn : angle;
}

class R2000Writer {
 public:
  R2000Writer(const CVecImage& image, MemoryWriter& out)
      : m_image(image), m_out(out), m_millimetresPerUnit(MillimetresPerUnit(image)) {}

  bool Write() {
    Header();
    Tables();
    Blocks();
    m_out.sectionEntities();
    if (!Entities()) return false;
    m_out.sectionEnd();
    m_out.HoldObjects();
    m_dxf.writeObjects(m_out);
    m_dxf.writeObjectsEnd(m_out);
    m_out.ReleaseObjects();
    m_out.dxfEOF();
    return m_out.Flush(true);
  }

 private:
  double X(double x) const { return (m_image.OriginX() + x) * m_millimetresPerUnit; }
  double Y(double y) const { return (m_image.OriginY() + y) * m_millimetresPerUnit; }
  double Length(double units) const { return units * m_millimetresPerUnit; }

  void Header() {
    m_dxf.writeHeader(m_out);
    m_out.dxfString(9, "$INSUNITS");
    m_out.dxfInt(70, kUnitsMillimetres);
    m_out.dxfString(9, "$MEASUREMENT");
    m_out.dxfInt(70, 1);  // metric
    Bounds extents = DrawingBounds(m_image);
    if (extents.Empty()) extents.Add(PointD{0, 0});
    for (auto [name, x, y] : {std::tuple{"$EXTMIN", extents.left, extents.bottom},
                              std::tuple{"$EXTMAX", extents.right, extents.top}}) {
      m_out.dxfString(9, name);
      m_out.dxfReal(10, X(x));
      m_out.dxfReal(20, Y(y));
      m_out.dxfReal(30, 0.0);
    }
    // The limits are the scanned page: image pixel (0, 0) to (W, H).
    m_out.dxfString(9, "$LIMMIN");
    m_out.dxfReal(10, 0.0);
    m_out.dxfReal(20, 0.0);
    m_out.dxfString(9, "$LIMMAX");
    m_out.dxfReal(10, Length(2.0 * m_image.Width()));
    m_out.dxfReal(20, Length(2.0 * m_image.Height()));
    m_out.sectionEnd();
  }

  void Tables() {
    m_out.sectionTables();
    m_dxf.writeVPort(m_out);
    m_out.tableLinetypes(3);
    m_dxf.writeLinetype(m_out, DL_LinetypeData("BYBLOCK", "BYBLOCK", 0, 0, 0.0));
    m_dxf.writeLinetype(m_out, DL_LinetypeData("BYLAYER", "BYLAYER", 0, 0, 0.0));
    m_dxf.writeLinetype(m_out, DL_LinetypeData("CONTINUOUS", "Continuous", 0, 0, 0.0));
    m_out.tableEnd();
    const std::pair<const char*, int> layers[] = {{"0", kColorInk},
                                                  {kLinesLayer, kColorInk},
                                                  {kArcsLayer, kColorInk},
                                                  {kCirclesLayer, kColorInk},
                                                  {kFillsLayer, kColorInk},
                                                  // A negative colour: the layer is off.
                                                  {kHolesLayer, -kColorInk}};
    m_out.tableLayers(static_cast<int>(std::size(layers)));
    for (auto [name, color] : layers)
      m_dxf.writeLayer(m_out, DL_LayerData(name, 0),
                       DL_Attributes("", color, -1, kLineweightByLayer, "CONTINUOUS"));
    m_out.tableEnd();
    m_out.tableStyle(1);
    m_dxf.writeStyle(m_out, DL_StyleData("Standard", 0, 0.0, 1.0, 0.0, 0, 2.5, "txt", ""));
    m_out.tableEnd();
    m_dxf.writeView(m_out);
    m_dxf.writeUcs(m_out);
    m_out.tableAppid(1);
    m_dxf.writeAppid(m_out, "ACAD");
    m_out.tableEnd();
    m_dxf.writeDimStyle(m_out, 2.5, 0.625, 0.625, 0.625, 2.5);
    m_dxf.writeBlockRecord(m_out);
    m_out.tableEnd();
    m_out.sectionEnd();
  }

  void Blocks() {
    m_out.sectionBlocks();
    for (const char* name : {"*Model_Space", "*Paper_Space", "*Paper_Space0"}) {
      m_dxf.writeBlock(m_out, DL_BlockData(name, 0, 0.0, 0.0, 0.0));
      m_dxf.writeEndBlock(m_out, name);
    }
    m_out.sectionEnd();
  }

  static DL_Attributes On(const char* layer, int lineweight = kLineweightByLayer) {
    return DL_Attributes(layer, kColorByLayer, -1, lineweight, "BYLAYER");
  }

  bool Entities() {
    FillPlan fills = PlanFills(m_image);
    for (const Fill& fill : fills.fills) {
      Hatch(fill);
      if (!m_out.Flush(false)) return false;
    }
    for (const std::uint8_t* hole : fills.looseHoles) Outline(hole, kHolesLayer);
    bool ok = true;
    m_image.ForEachPresent([&](RecordRef, const std::uint8_t* record, std::size_t) {
      std::uint8_t kind = KindOf(record[0]);
      if (kind == kPolyline) {
        Polyline(record);
      } else if (kind == kCircle) {
        CircleFields circle = DecodeCircle(record);
        m_dxf.writeCircle(
            m_out, DL_CircleData(X(circle.centreX), Y(circle.centreY), 0.0, Length(circle.radius)),
            On(kCirclesLayer, NearestLineweight(Length(circle.widthOrFill))));
      }
      ok = m_out.Flush(false);
      return ok;
    });
    return ok;
  }

  // A polyline of its true width: on the arcs layer when any segment is an arc.
  void Polyline(const std::uint8_t* record) {
    std::vector<BulgeVertex> vertices = BulgeVertices(record, false);
    if (vertices.empty()) return;
    // A lone point is a dot of the polyline's width.
    if (vertices.size() == 1) vertices.push_back(vertices.front());
    bool arcs = std::any_of(vertices.begin(), vertices.end(),
                            [](const BulgeVertex& v) { return v.bulge != 0; });
    m_dxf.writePolyline(m_out, DL_PolylineData(static_cast<int>(vertices.size()), 0, 0, 0),
                        On(arcs ? kArcsLayer : kLinesLayer));
    m_out.dxfReal(43, Length(record[1]));  // constant width
    for (const BulgeVertex& vertex : vertices)
      m_dxf.writeVertex(m_out,
                        DL_VertexData(X(vertex.point.x), Y(vertex.point.y), 0.0, vertex.bulge));
    m_dxf.writePolylineEnd(m_out);
  }

  // The outline of a region or solid circle, closed, without width.
  void Outline(const std::uint8_t* record, const char* layer) {
    if (KindOf(record[0]) == kSolidCircle) {
      CircleFields circle = DecodeCircle(record);
      m_dxf.writeCircle(
          m_out, DL_CircleData(X(circle.centreX), Y(circle.centreY), 0.0, Length(circle.radius)),
          On(layer));
      return;
    }
    std::vector<BulgeVertex> vertices = BulgeVertices(record, true);
    if (vertices.empty()) return;
    m_dxf.writePolyline(m_out, DL_PolylineData(static_cast<int>(vertices.size()), 0, 0, 1),
                        On(layer));
    for (const BulgeVertex& vertex : vertices)
      m_dxf.writeVertex(m_out,
                        DL_VertexData(X(vertex.point.x), Y(vertex.point.y), 0.0, vertex.bulge));
    m_dxf.writePolylineEnd(m_out);
  }

  // One edge of a hatch boundary, in millimetres. dxflib's own edge leaves
  // the arc members of a line edge unset, so it is made only to be written,
  // never copied.
  struct Edge {
    bool arc = false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // a line
    double centreX = 0, centreY = 0, radius = 0, startAngle = 0, endAngle = 0;
    bool counterClockwise = true;
  };
  static Edge Line(double x1, double y1, double x2, double y2) {
    return {false, x1, y1, x2, y2, 0, 0, 0, 0, 0, true};
  }
  static Edge Arc(double centreX, double centreY, double radius, double startAngle, double endAngle,
                  bool counterClockwise) {
    return {true, 0, 0, 0, 0, centreX, centreY, radius, startAngle, endAngle, counterClockwise};
  }
  void WriteEdge(const Edge& edge) {
    if (edge.arc) {
      m_dxf.writeHatchEdge(
          m_out, DL_HatchEdgeData(edge.centreX, edge.centreY, edge.radius, edge.startAngle,
                                  edge.endAngle, edge.counterClockwise));
    } else {
      m_dxf.writeHatchEdge(m_out, DL_HatchEdgeData(edge.x1, edge.y1, edge.x2, edge.y2));
    }
  }

  // The edges of one boundary loop: the closed outline of a region, or a
  // solid circle as one full arc.
  std::vector<Edge> LoopEdges(const std::uint8_t* record) const {
    std::vector<Edge> edges;
    if (KindOf(record[0]) == kSolidCircle) {
      CircleFields circle = DecodeCircle(record);
      if (circle.radius > 0)
        edges.push_back(Arc(X(circle.centreX), Y(circle.centreY), Length(circle.radius), 0.0,
                            2 * std::numbers::pi, true));
      return edges;
    }
    std::vector<BulgeVertex> vertices = BulgeVertices(record, true);
    if (vertices.size() < 2) return edges;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
      const BulgeVertex& from = vertices[i];
      PointD to = vertices[(i + 1) % vertices.size()].point;
      if (from.bulge == 0 || from.point == to) {
        if (from.point != to)
          edges.push_back(Line(X(from.point.x), Y(from.point.y), X(to.x), Y(to.y)));
        continue;
      }
      PointD centre = CentreOfBulge(from.point, to, from.bulge * kBulgeScale);
      double radius = Hypot(from.point.x - centre.x, from.point.y - centre.y);
      double startAngle = std::atan2(from.point.y - centre.y, from.point.x - centre.x);
      double endAngle = std::atan2(to.y - centre.y, to.x - centre.x);
      bool counterClockwise = from.bulge > 0;
      // A clockwise edge keeps its angles measured clockwise: negated.
      if (!counterClockwise) {
        startAngle = -startAngle;
        endAngle = -endAngle;
      }
      startAngle = NormalisedAngle(startAngle);
      endAngle = NormalisedAngle(endAngle);
      if (endAngle <= startAngle) endAngle += 2 * std::numbers::pi;
      edges.push_back(
          Arc(X(centre.x), Y(centre.y), Length(radius), startAngle, endAngle, counterClockwise));
    }
    return edges;
  }

  // One solid hatch: the fill's outline and the holes cut from it as loops,
  // filled by parity.
  void Hatch(const Fill& fill) {
    std::vector<std::vector<Edge>> loops;
    loops.push_back(LoopEdges(fill.record));
    if (loops.front().empty()) return;
    for (const std::uint8_t* hole : fill.holes) {
      std::vector<Edge> edges = LoopEdges(hole);
      if (!edges.empty()) loops.push_back(std::move(edges));
    }
    DL_HatchData data(static_cast<int>(loops.size()), true, 1.0, 0.0, "SOLID");
    m_dxf.writeHatch1(m_out, data, On(kFillsLayer));
    for (const std::vector<Edge>& edges : loops) {
      DL_HatchLoopData loop(static_cast<int>(edges.size()));
      m_dxf.writeHatchLoop1(m_out, loop);
      for (const Edge& edge : edges) WriteEdge(edge);
      m_dxf.writeHatchLoop2(m_out, loop);
    }
    m_dxf.writeHatch2(m_out, data, On(kFillsLayer));
  }

  const CVecImage& m_image;
  MemoryWriter& m_out;
  DL_Dxf m_dxf;
  double m_millimetresPerUnit;
};

}  // namespace

int ExportDxfR2000(const CVecImage& image, const std::string& path) {
  try {
    platform::AtomicFileWriter file;
    if (!file.Open(path)) return 0;
    MemoryWriter out(file);
    R2000Writer writer(image, out);
    if (!writer.Write()) return 0;
    return file.Commit() ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace vec
