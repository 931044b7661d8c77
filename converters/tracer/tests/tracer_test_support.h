// Fixtures of the tracer's tests: 1-bit pictures drawn in code, their RLC
// bytes and job file, a run of the tracer on them and the strokes it wrote.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "converters/frame/raw_vector_file.h"
#include "converters/tracer/tracer_run.h"
#include "platform/files.h"
#include "platform/test_support.h"

namespace tracer::testing {

// A picture with rows from the top, true = black.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  Picture(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0) {}
  void Set(int x, int yFromTop) {
    if (x >= 0 && x < width && yFromTop >= 0 && yFromTop < height) {
      pixels[static_cast<std::size_t>(yFromTop) * width + x] = 1;
    }
  }
  bool At(int x, int yFromTop) const {
    return x >= 0 && x < width && yFromTop >= 0 && yFromTop < height &&
           pixels[static_cast<std::size_t>(yFromTop) * width + x];
  }
  void Rect(int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) Set(x, y);
    }
  }
  // A straight band of the given width (pixels) between two centre points.
  void Line(double ax, double ay, double bx, double by, double w) {
    double len = std::hypot(bx - ax, by - ay);
    // Only the band's box can hold its pixels.
    const int x0 = std::max(0, int(std::floor(std::fmin(ax, bx) - w))),
              x1 = std::min(width - 1, int(std::ceil(std::fmax(ax, bx) + w)));
    const int y0 = std::max(0, int(std::floor(std::fmin(ay, by) - w))),
              y1 = std::min(height - 1, int(std::ceil(std::fmax(ay, by) + w)));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        double t = len > 0 ? ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / (len * len) : 0;
        t = std::fmax(0, std::fmin(1, t));
        double d = std::hypot(x - (ax + t * (bx - ax)), y - (ay + t * (by - ay)));
        if (d <= w / 2 - 0.01) Set(x, y);
      }
    }
  }
  void Ring(double cx, double cy, double r, double w) {
    const double reach = r + w;
    const int x0 = std::max(0, int(std::floor(cx - reach))),
              x1 = std::min(width - 1, int(std::ceil(cx + reach)));
    const int y0 = std::max(0, int(std::floor(cy - reach))),
              y1 = std::min(height - 1, int(std::ceil(cy + reach)));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        if (std::fabs(std::hypot(x - cx, y - cy) - r) <= w / 2 - 0.01) Set(x, y);
      }
    }
  }
};

// The RLC file of a picture (runs counted from the right edge, big-endian).
inline std::vector<std::uint8_t> RlcBytes(const Picture& p) {
  std::vector<std::uint8_t> out;
  auto put = [&](int v) {
    out.push_back(std::uint8_t((v >> 8) & 0xFF));
    out.push_back(std::uint8_t(v & 0xFF));
  };
  put(p.height);
  put(p.width);
  for (int y = 0; y < p.height; ++y) {
    std::vector<int> pairs;
    for (int x = 0; x < p.width;) {
      if (!p.At(x, y)) {
        ++x;
        continue;
      }
      int first = x;
      while (x < p.width && p.At(x, y)) ++x;
      pairs.push_back(p.width - 1 - (x - 1));
      pairs.push_back(p.width - 1 - first);
    }
    put(int(pairs.size() / 2));
    for (int v : pairs) put(v);
  }
  return out;
}

// Job file bytes: region left, bottom, right, top as the driver writes them
// (right and top inclusive).
inline std::vector<std::uint8_t> JobBytes(const std::string& rlcPath, int left, int bottom,
                                          int right, int top, bool doubleSize = false) {
  std::vector<std::uint8_t> job(1024, 0);
  for (std::size_t i = 0; i < rlcPath.size() && i < 255; ++i) job[i] = std::uint8_t(rlcPath[i]);
  auto put = [&](std::size_t at, int v) {
    job[at] = std::uint8_t(v & 0xFF);
    job[at + 1] = std::uint8_t((v >> 8) & 0xFF);
  };
  put(0x100, left);
  put(0x102, bottom);
  put(0x104, right);
  put(0x106, top);
  job[0x109] = doubleSize ? 1 : 0;
  return job;
}

struct TracedStroke {
  bool residue = false;
  bool closed = false;
  int baseWidth = 0;
  std::vector<converters::CentrePoint> centres;  // eighths, image frame (no origin shift)
};

struct TraceOutcome {
  int result = 0;
  bool fileExists = false;
  std::vector<std::uint8_t> bytes;
  std::vector<TracedStroke> strokes;
};

// Runs the tracer on a picture with a job for the whole image (or the given
// region) in a fresh directory.
inline TraceOutcome Trace(const Picture& p, std::vector<int> region = {}, int threads = 0) {
  platform::testing::ScopedDir dir;
  std::string rlc = dir.File("$$$.rlc");
  platform::WriteFileAtomically(rlc, RlcBytes(p));
  if (region.empty()) region = {0, 0, p.width - 1, p.height - 1};
  platform::WriteFileAtomically(dir.File("vec_cfg.$$$"),
                                JobBytes(rlc, region[0], region[1], region[2], region[3]));
  TracerHost host;
  TraceOutcome out;
  out.result = RunTracer(host, {dir.File("vec_cfg.$$$"), dir.File("rrr.vrt")}, threads);
  out.fileExists = platform::FileExists(dir.File("rrr.vrt"));
  if (!out.fileExists) return out;
  auto file = converters::RawVectorFile::Read(dir.File("rrr.vrt"));
  if (!file) return out;
  out.bytes.assign(file->Bytes().begin(), file->Bytes().end());
  converters::CentreFrame frame;  // no origin shift: image eighths
  converters::RecordWalker walker = file->Walk();
  converters::RecordSlot slot;
  while (walker.Next(slot)) {
    if (slot.status != converters::RecordStatus::kWhole) continue;
    TracedStroke s;
    s.residue = slot.bytes[0] == 'p';
    s.closed = converters::ReadU16(slot.bytes.data() + 12) == converters::kClosedMark;
    s.baseWidth = converters::ReadU16(slot.bytes.data() + 6);
    converters::DecodeCentres(slot.bytes, frame, s.centres);
    out.strokes.push_back(std::move(s));
  }
  return out;
}

// Distance (pixels) from a point (x, y from the top) to the nearest centre
// point of the ordinary strokes.
inline double NearestCentre(const TraceOutcome& t, int height, double x, double yFromTop) {
  double best = 1e9;
  for (const TracedStroke& s : t.strokes) {
    if (s.residue) continue;
    for (const auto& c : s.centres) {
      double cx = c.x / 8.0, cy = height - 1 - c.y / 8.0;
      best = std::fmin(best, std::hypot(cx - x, cy - yFromTop));
    }
  }
  return best;
}

// The leftmost and rightmost centre points (pixels) of the strokes, or of
// the residue outlines only.
struct Extent {
  double minX = 1e9;
  double maxX = -1e9;
};
inline Extent HorizontalExtent(const TraceOutcome& t, bool residueOnly) {
  Extent e;
  for (const TracedStroke& s : t.strokes) {
    if (residueOnly && !s.residue) continue;
    for (const auto& c : s.centres) {
      e.minX = std::fmin(e.minX, c.x / 8.0);
      e.maxX = std::fmax(e.maxX, c.x / 8.0);
    }
  }
  return e;
}

}  // namespace tracer::testing
