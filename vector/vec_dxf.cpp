// DXF export: every present object as a POLYLINE of VERTEX entities, arcs
// as bulges, in millimetres, after the header and tables of the template dxf.h.
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/dirs.h"
#include "platform/files.h"
#include "vector/vec_image.h"

namespace {

constexpr std::size_t kTemplateBytes = 61440;
constexpr double kInchesPerMillimetre = 0.03937007874015748;

const char kPolylineHeader[] =
    "  0\nPOLYLINE\n  8\nENTITIES\n  6\nCONTINUOUS\n 62\n     1\n 66\n     1\n";
const char kVertexHeader[] = "  0\nVERTEX\n  8\nENTITIES\n  6\nCONTINUOUS\n 62\n     1\n";
const char kSeqEnd[] = "  0\nSEQEND\n  8\nENTITIES\n  6\nCONTINUOUS\n 62\n     1\n";
const char kFileEnd[] = "  0\nENDSEC\n  0\nEOF\n\x1a";

class DxfWriter {
 public:
  explicit DxfWriter(const CVecImage& image)
      : m_millimetresPerUnit(0.5 / (image.Resolution() * kInchesPerMillimetre)),
        m_originX(image.OriginX()),
        m_originY(image.OriginY()) {}

  void PolylineHeader(int widthByte) {
    m_text += kPolylineHeader;
    double width = widthByte * m_millimetresPerUnit;
    Group(" 40\n", width, 2);
    Group(" 41\n", width, 2);
  }
  // A vertex at record coordinates (x, y).
  void Vertex(double x, double y) {
    m_text += kVertexHeader;
    Group(" 10\n", (m_originX + x) * m_millimetresPerUnit, 6);
    Group(" 20\n", (m_originY + y) * m_millimetresPerUnit, 6);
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

// The DXF bulge of an arc by centre from (x0, y0) to (x1, y1): 2 · sagitta /
// chord, the sagitta R + d beyond a half circle and R − d below it.
double BulgeOfCentreArc(double x0, double y0, const vec::Entry& entry) {
  double chordX = entry.x - x0;
  double chordY = entry.y - y0;
  double chord = std::hypot(chordX, chordY);
  double radius = std::hypot(entry.x - entry.centreX, entry.y - entry.centreY);
  double midX = (x0 + entry.x) / 2;
  double midY = (y0 + entry.y) / 2;
  double distance = std::hypot(entry.centreX - midX, entry.centreY - midY);
  bool counterClockwise = entry.tag == vec::kArcCcw;
  // The centre lies on the arc's side of the chord when the arc is longer
  // than a half circle (side test: orient ≤ 0 for a counter-clockwise arc).
  double orient = chordX * (entry.centreY - y0) - chordY * (entry.centreX - x0);
  bool longArc = counterClockwise ? orient < 0 : orient > 0;
  double sagitta = longArc ? radius + distance : radius - distance;
  double bulge = 2 * sagitta / chord;
  return counterClockwise ? bulge : -bulge;
}

void WriteObject(DxfWriter& dxf, const std::uint8_t* record) {
  std::uint8_t kind = vec::KindOf(record[0]);
  // A byte that is no object kind is skipped by the walk and has nothing to draw.
  if (!vec::IsCircleKind(kind) && !vec::IsPolylineKind(kind)) return;
  dxf.PolylineHeader(record[1]);
  if (vec::IsCircleKind(kind)) {
    vec::CircleFields circle = vec::DecodeCircle(record);
    dxf.Vertex(circle.centreX - circle.radius, circle.centreY);
    dxf.Bulge(-1);
    dxf.Vertex(circle.centreX + circle.radius, circle.centreY);
    dxf.Bulge(-1);
    dxf.Vertex(circle.centreX - circle.radius, circle.centreY);
    dxf.SeqEnd();
    return;
  }
  vec::EntryReader reader(record);
  vec::Entry entry;
  bool first = true;
  int x = 0;
  int y = 0;
  while (reader.Next(entry)) {
    if (!first) {
      if (entry.tag == vec::kBulge) {
        dxf.Bulge(entry.bulge * 0.0001);
      } else if (entry.tag == vec::kArcCw || entry.tag == vec::kArcCcw) {
        if (entry.x == x && entry.y == y) {
          // A whole circle from a vertex back to itself has no chord for a
          // bulge: it goes as two half circles through the opposite point.
          double sign = entry.tag == vec::kArcCcw ? 1.0 : -1.0;
          dxf.Bulge(sign);
          dxf.Vertex(2.0 * entry.centreX - x, 2.0 * entry.centreY - y);
          dxf.Bulge(sign);
        } else {
          dxf.Bulge(BulgeOfCentreArc(x, y, entry));
        }
      }
    }
    dxf.Vertex(entry.x, entry.y);
    x = entry.x;
    y = entry.y;
    first = false;
  }
  dxf.SeqEnd();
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
  platform::AtomicFileWriter writer;
  if (!writer.Open(path)) return 0;
  if (!writer.Write(templateBytes.data(), static_cast<std::size_t>(templateLength))) return 0;

  DxfWriter dxf(*this);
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
