// DXF export: every present object as a POLYLINE of VERTEX entities, arcs
// as bulges, in millimetres, after the header and tables of the template dxf.h
// with the drawing's extents.
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/dirs.h"
#include "platform/files.h"
#include "vector/export_geometry.h"
#include "vector/vec_image.h"

namespace {

constexpr std::size_t kTemplateBytes = 61440;

const char kPolylineHeader[] =
    "  0\nPOLYLINE\n  8\nENTITIES\n  6\nCONTINUOUS\n 62\n     1\n 66\n     1\n";
const char kVertexHeader[] = "  0\nVERTEX\n  8\nENTITIES\n  6\nCONTINUOUS\n 62\n     1\n";
const char kSeqEnd[] = "  0\nSEQEND\n  8\nENTITIES\n  6\nCONTINUOUS\n 62\n     1\n";
const char kFileEnd[] = "  0\nENDSEC\n  0\nEOF\n\x1a";

class DxfWriter {
 public:
  explicit DxfWriter(const CVecImage& image)
      : m_millimetresPerUnit(vec::MillimetresPerUnit(image)),
        m_originX(image.OriginX()),
        m_originY(image.OriginY()) {}

  void PolylineHeader(int widthByte, bool closed) {
    m_text += kPolylineHeader;
    if (closed) m_text += " 70\n     1\n";
    double width = widthByte * m_millimetresPerUnit;
    Group(" 40\n", width, 2);
    Group(" 41\n", width, 2);
  }
  // Millimetres of a record x or y.
  double X(double x) const { return (m_originX + x) * m_millimetresPerUnit; }
  double Y(double y) const { return (m_originY + y) * m_millimetresPerUnit; }
  // A vertex at record coordinates (x, y).
  void Vertex(double x, double y) {
    m_text += kVertexHeader;
    Group(" 10\n", X(x), 6);
    Group(" 20\n", Y(y), 6);
  }
  // The bulge of the segment that starts at the last vertex written.
  void Bulge(double bulge) { Group(" 42\n", bulge, 6); }
  void SeqEnd() { m_text += kSeqEnd; }
  void FileEnd() { m_text += kFileEnd; }

  std::string& Text() { return m_text; }

 private:
  // A group code line and its value with `decimals` digits ("%.6lf").
  void Group(const char* code, double value, int decimals) {
    m_text += code;
    char number[64];
    int length = std::snprintf(number, sizeof number, "%.*f\n", decimals, value);
    if (length > 0) m_text.append(number, static_cast<std::size_t>(length));
  }

  double m_millimetresPerUnit;
  int m_originX;
  int m_originY;
  std::string m_text;
};

// Closed outlines (solid regions, solid circles and holes) carry the closed
// flag and no width: their byte is the fill flag. Circles keep the layout
// of three vertices, the last repeating the first.
void WriteObject(DxfWriter& dxf, const std::uint8_t* record) {
  std::uint8_t kind = vec::KindOf(record[0]);
  // A byte that is no object kind is skipped by the walk and has nothing to draw.
  if (!vec::IsCircleKind(kind) && !vec::IsPolylineKind(kind)) return;
  bool closed = kind == vec::kRegion || kind == vec::kSolidCircle;
  dxf.PolylineHeader(closed ? 0 : record[1], closed);
  if (vec::IsCircleKind(kind)) {
    vec::CircleFields circle = vec::DecodeCircle(record);
    dxf.Vertex(circle.centreX - circle.radius, circle.centreY);
    dxf.Bulge(-1);
    dxf.Vertex(circle.centreX + circle.radius, circle.centreY);
    dxf.Bulge(-1);
    if (!closed) dxf.Vertex(circle.centreX - circle.radius, circle.centreY);
    dxf.SeqEnd();
    return;
  }
  for (const vec::BulgeVertex& vertex : vec::BulgeVertices(record, closed)) {
    dxf.Vertex(vertex.point.x, vertex.point.y);
    if (vertex.bulge != 0) dxf.Bulge(vertex.bulge);
  }
  dxf.SeqEnd();
}

// Sets the point of the header variable `name` ("$EXTMIN") in the template
// text to (x, y), when the template has that variable with its 10 and 20
// groups; the template's layout stays as it is.
void SetHeaderPoint(std::string& text, const std::string& name, double x, double y) {
  std::size_t at = text.find("\n" + name + "\n");
  if (at == std::string::npos) return;
  at += name.size() + 2;
  for (auto [code, value] : {std::pair{" 10\n", x}, std::pair{" 20\n", y}}) {
    if (text.compare(at, 4, code) != 0) return;
    std::size_t valueStart = at + 4;
    std::size_t valueEnd = text.find('\n', valueStart);
    if (valueEnd == std::string::npos) return;
    char number[64];
    std::snprintf(number, sizeof number, "%.6f", value);
    text.replace(valueStart, valueEnd - valueStart, number);
    at = text.find('\n', valueStart) + 1;
  }
}

}  // namespace

int CVecImage::ExportDxf(const std::string& path) const {
  std::vector<std::uint8_t> templateBytes(kTemplateBytes);
  long long templateLength = -1;
  {
    platform::UniqueFd source = platform::OpenForReading(platform::ProgramDir() + "dxf.h");
    if (!source) return 0;
    templateLength = platform::ReadFull(source.Get(), templateBytes.data(), kTemplateBytes);
    if (templateLength < 0) return 0;
  }
  std::string header(templateBytes.begin(), templateBytes.begin() + templateLength);
  DxfWriter dxf(*this);
  // The extents of the drawing instead of the template's; an empty drawing
  // keeps them.
  vec::Bounds extents = vec::DrawingBounds(*this);
  if (!extents.Empty()) {
    SetHeaderPoint(header, "$EXTMIN", dxf.X(extents.left), dxf.Y(extents.bottom));
    SetHeaderPoint(header, "$EXTMAX", dxf.X(extents.right), dxf.Y(extents.top));
  }
  platform::AtomicFileWriter writer;
  if (!writer.Open(path)) return 0;
  if (!writer.Write(header.data(), header.size())) return 0;

  constexpr std::size_t kFlushBytes = 1 << 16;
  bool ok = true;
  ForEachPresent([&](vec::RecordRef, const std::uint8_t* record, std::size_t) {
    WriteObject(dxf, record);
    if (dxf.Text().size() >= kFlushBytes) {
      ok = writer.Write(dxf.Text().data(), dxf.Text().size());
      dxf.Text().clear();
    }
    return ok;
  });
  if (!ok) return 0;
  dxf.FileEnd();
  if (!writer.Write(dxf.Text().data(), dxf.Text().size())) return 0;
  return writer.Commit() ? 1 : 0;
}
