// Writes the bundled sample drawing data/samples/sample.vec: a small
// technical drawing of a flange plate with its frame and title block, made
// of straight and arc segments of several widths, circles, solid regions
// with holes and solid circles. Deterministic: the same bytes every run.
//
//   make_sample_vec OUT.vec            writes the drawing
//   make_sample_vec --check FILE.vec   exits 1 when FILE differs from it
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "vector/vec_image.h"

namespace {

constexpr int kWidth = 1200;  // image pixels
constexpr int kHeight = 800;

// Record coordinates of an image pixel position (x from the left, y from the
// top, in pixels; halves allowed).
int X(double px) { return static_cast<int>(std::lround(2 * px)); }
int Y(double pyFromTop) { return static_cast<int>(std::lround(2 * (kHeight - 1) - 2 * pyFromTop)); }

// Widths in pixels become width bytes of 2 units per pixel.
int W(double pixels) { return static_cast<int>(std::lround(2 * pixels)); }

class Drawing {
 public:
  Drawing() {
    m_image.Load(kWidth, kHeight);
    m_image.SetResolution(300);
  }

  void Add(const std::vector<std::uint8_t>& record) {
    if (!m_image.BeginEdit(1, 0, record.size())) return;
    m_image.AppendRecord(record);
    m_image.EndEdit();
  }

  void Line(double x0, double y0, double x1, double y1, double width) {
    Add(vec::RecordBuilder()
            .Polyline(W(width))
            .Start(X(x0), Y(y0))
            .Line(X(x1), Y(y1))
            .End()
            .Take());
  }

  void Rectangle(double left, double top, double right, double bottom, double width) {
    Add(vec::RecordBuilder()
            .Polyline(W(width))
            .Start(X(left), Y(top))
            .Line(X(right), Y(top))
            .Line(X(right), Y(bottom))
            .Line(X(left), Y(bottom))
            .Line(X(left), Y(top))
            .End()
            .Take());
  }

  // A rectangle with rounded corners of radius r: each corner a quarter
  // circle by its bulge, tan(90°/4) = 0.41421.
  void RoundedRectangle(double left, double top, double right, double bottom, double r,
                        double width) {
    // Round counter-clockwise on paper (down the left side, along the bottom,
    // up the right side), so every corner turns counter-clockwise: positive bulges.
    const int quarter = 4142;
    Add(vec::RecordBuilder()
            .Polyline(W(width))
            .Start(X(left), Y(top + r))
            .Line(X(left), Y(bottom - r))
            .Bulge(quarter, X(left + r), Y(bottom))
            .Line(X(right - r), Y(bottom))
            .Bulge(quarter, X(right), Y(bottom - r))
            .Line(X(right), Y(top + r))
            .Bulge(quarter, X(right - r), Y(top))
            .Line(X(left + r), Y(top))
            .Bulge(quarter, X(left), Y(top + r))
            .End()
            .Take());
  }

  void Circle(double cx, double cy, double r, double width) {
    Add(vec::RecordBuilder()
            .Circle(W(width), static_cast<int>(std::lround(2 * r)), X(cx), Y(cy))
            .Take());
  }

  void SolidCircle(double cx, double cy, double r, bool hole) {
    Add(vec::RecordBuilder()
            .SolidCircle(hole ? 0 : 1, static_cast<int>(std::lround(2 * r)), X(cx), Y(cy))
            .Take());
  }

  // A slot: two straight sides joined by half circles (bulge ±1).
  void Slot(double x0, double x1, double cy, double r, double width) {
    Add(vec::RecordBuilder()
            .Polyline(W(width))
            .Start(X(x0), Y(cy - r))
            .Line(X(x1), Y(cy - r))
            .Bulge(-10000, X(x1), Y(cy + r))
            .Line(X(x0), Y(cy + r))
            .Bulge(-10000, X(x0), Y(cy - r))
            .End()
            .Take());
  }

  // A filled arrowhead at (x, y) pointing in direction (dx, dy).
  void Arrow(double x, double y, double dx, double dy) {
    double length = std::hypot(dx, dy);
    double ux = dx / length, uy = dy / length;
    double backX = x - 14 * ux, backY = y - 14 * uy;
    Add(vec::RecordBuilder()
            .Region(1)
            .Start(X(x), Y(y))
            .Line(X(backX - 4 * uy), Y(backY + 4 * ux))
            .Line(X(backX + 4 * uy), Y(backY - 4 * ux))
            .Line(X(x), Y(y))
            .End()
            .Take());
  }

  CVecImage& Image() { return m_image; }

 private:
  CVecImage m_image;
};

void DrawSample(Drawing& d) {
  // Frame and title block.
  d.Rectangle(20, 20, 1180, 780, 2);
  d.Line(820, 700, 1180, 700, 1);
  d.Line(820, 700, 820, 780, 1);
  d.Line(820, 740, 1180, 740, 1);
  d.Line(1000, 700, 1000, 780, 1);

  // The plate: a rounded rectangle with four bolt holes, a central bore and a slot.
  d.RoundedRectangle(120, 120, 700, 560, 40, 4);
  for (double cx : {180.0, 640.0})
    for (double cy : {180.0, 500.0}) {
      d.Circle(cx, cy, 22, 3);
      d.Line(cx - 34, cy, cx + 34, cy, 0.5);
      d.Line(cx, cy - 34, cx, cy + 34, 0.5);
    }
  d.Circle(410, 340, 110, 5);
  d.Circle(410, 340, 70, 2);
  d.Line(270, 340, 550, 340, 0.5);
  d.Line(410, 200, 410, 480, 0.5);
  d.Slot(300, 520, 520, 16, 3);

  // A long arc by centre (270°, beyond what a bulge may store) closed by its chord.
  d.Add(vec::RecordBuilder()
            .Polyline(W(3))
            .Start(X(880), Y(200))
            .ArcByCentre(false, X(930), Y(250), X(980), Y(200))
            .Line(X(880), Y(200))
            .End()
            .Take());

  // A solid hub with two holes in it, and a solid circle with a hole.
  d.Add(vec::RecordBuilder()
            .Region(1)
            .Start(X(840), Y(420))
            .Line(X(1100), Y(420))
            .Bulge(-10000, X(1100), Y(580))  // round clockwise on paper: outward
            .Line(X(840), Y(580))
            .Line(X(840), Y(420))
            .End()
            .Take());
  d.Add(vec::RecordBuilder()
            .Region(0)
            .Start(X(880), Y(470))
            .Line(X(960), Y(470))
            .Line(X(960), Y(530))
            .Line(X(880), Y(530))
            .Line(X(880), Y(470))
            .End()
            .Take());
  d.SolidCircle(1090, 500, 26, true);
  d.SolidCircle(1060, 300, 40, false);
  d.SolidCircle(1060, 300, 15, true);

  // Dimension lines with arrowheads.
  d.Line(120, 620, 700, 620, 1);
  d.Line(120, 600, 120, 640, 0.5);
  d.Line(700, 600, 700, 640, 0.5);
  d.Arrow(120, 620, -1, 0);
  d.Arrow(700, 620, 1, 0);
  d.Line(760, 120, 760, 560, 1);
  d.Arrow(760, 120, 0, -1);
  d.Arrow(760, 560, 0, 1);

  // A polyline of mixed segments: a spring-like wave of bulges of both signs.
  vec::RecordBuilder wave;
  wave.Polyline(W(2)).Start(X(840), Y(640));
  for (int i = 1; i <= 8; ++i) wave.Bulge(i % 2 ? 6000 : -6000, X(840 + 40 * i), Y(640));
  d.Add(wave.End().Take());
}

}  // namespace

int main(int argc, char** argv) {
  bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: make_sample_vec OUT.vec | --check FILE.vec\n");
    return 2;
  }
  Drawing drawing;
  DrawSample(drawing);
  std::vector<std::uint8_t> bytes = drawing.Image().VecFileBytes();
  std::string path = argv[argc - 1];
  if (check) {
    auto existing = platform::ReadWholeFile(path);
    if (existing && *existing == bytes) return 0;
    std::fprintf(stderr, "%s is not the drawing this program makes; regenerate it\n", path.c_str());
    return 1;
  }
  if (!platform::WriteFileAtomically(path, bytes)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
