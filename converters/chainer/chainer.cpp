// The Chainer run: header, records, the scrambled body, and the debug view.
#include "converters/chainer/chainer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "converters/chainer/stroke_chainer.h"
#include "platform/files.h"
#include "vector/key_stream.h"

namespace chainer {
namespace {

// Lengths of 40 bytes or less mark records Chainer never converts.
constexpr std::size_t kSkippedLength = 40;

std::string InFolder(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void Put16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

// The debug view: the record's points, vertices, segments and fitted circle,
// scaled to fill the 640 × 512 window above its bottom text row.
void DrawRecord(converters::ConverterFrame& frame, const StrokeChainer& chainer,
                const ChainSummary& summary) {
  std::span<const WorkPoint> points = chainer.Points();
  if (points.empty()) return;
  std::int64_t minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
  for (const WorkPoint& p : points) {
    minX = std::min<std::int64_t>(minX, p.x);
    maxX = std::max<std::int64_t>(maxX, p.x);
    minY = std::min<std::int64_t>(minY, p.y);
    maxY = std::max<std::int64_t>(maxY, p.y);
  }
  double scale = std::min(600.0 / static_cast<double>(std::max<std::int64_t>(1, maxX - minX)),
                          420.0 / static_cast<double>(std::max<std::int64_t>(1, maxY - minY)));
  auto sx = [&](double x) {
    return static_cast<int>(std::lround(20.0 + (x - static_cast<double>(minX)) * scale));
  };
  auto sy = [&](double y) {
    return static_cast<int>(std::lround(40.0 + (y - static_cast<double>(minY)) * scale));
  };
  const platform::Color grey = platform::Rgb(128, 128, 128);
  const platform::Color green = platform::Rgb(0, 160, 0);
  const platform::Color blue = platform::Rgb(0, 0, 255);
  const platform::Color red = platform::Rgb(255, 0, 0);

  frame.ClearPicture();
  for (const WorkPoint& p : points) {
    int x = sx(p.x), y = sy(p.y);
    frame.Line(x - 1, y, x + 1, y, grey);
    frame.Line(x, y - 1, x, y + 1, grey);
  }
  if (summary.circle) {
    frame.Circle(sx(summary.fitted.x), sy(summary.fitted.y),
                 static_cast<int>(std::lround(static_cast<double>(summary.fitted.radius) * scale)),
                 red);
  } else {
    const WorkPoint* from = &points[0];
    const WorkPoint* interior = nullptr;
    for (std::size_t i = 1; i < points.size(); ++i) {
      const WorkPoint& p = points[i];
      if (p.interiorX != 0) interior = &p;
      bool vertex = p.mark == kVertexMark || p.arcFlags != 0 || i + 1 == points.size();
      if (!vertex) continue;
      if ((from->arcFlags & kArcStart) && interior) {
        frame.Line(sx(from->x), sy(from->y), sx(interior->interiorX), sy(interior->interiorY),
                   blue);
        frame.Line(sx(interior->interiorX), sy(interior->interiorY), sx(p.x), sy(p.y), blue);
      } else {
        frame.Line(sx(from->x), sy(from->y), sx(p.x), sy(p.y), green);
      }
      frame.Circle(sx(p.x), sy(p.y), 3, red);
      from = &p;
      interior = nullptr;
    }
  }
  frame.TextOut(0, 29,
                converters::FormatNumber("ScalePln =        $", 10,
                                         static_cast<std::int32_t>(std::lround(scale * 1000.0))));
  frame.TextOut(24, 29, converters::FormatNumber("NArc =     $", 6, summary.arcs));
  frame.TextOut(40, 29, converters::FormatNumber("NLine=     $", 6, summary.lines));
}

}  // namespace

std::array<std::uint8_t, kVecHeaderBytes> VecHeaderFor(const converters::RawVectorHeader& header) {
  std::array<std::uint8_t, kVecHeaderBytes> bytes{};
  const char magic[] = "Lumo 4.5";
  std::copy(magic, magic + 8, bytes.begin());
  const int shift = header.DoubleSizeShift();
  Put16(&bytes[20], static_cast<std::uint16_t>(header.Width() >> shift));
  Put16(&bytes[22], static_cast<std::uint16_t>(header.Height() >> shift));
  // Resolution 0 at 24; the colours of lines, arcs, circles and vertices.
  const std::uint8_t colours[12] = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00,
                                    0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF};
  std::copy(colours, colours + 12, bytes.begin() + 26);
  bytes[38] = 1;  // wide lines
  bytes[39] = 1;  // fill lines
  bytes[40] = 1;  // colour lines
  bytes[41] = 0;  // show vertices
  Put16(&bytes[42], static_cast<std::uint16_t>(header.Width() / 4));
  Put16(&bytes[44], static_cast<std::uint16_t>(header.Height() / 4));
  return bytes;
}

std::vector<std::uint8_t> ConvertRecords(const converters::RawVectorFile& file,
                                         std::uint32_t skipCount,
                                         converters::ConverterFrame* frame) {
  const converters::CentreFrame centreFrame = converters::CentreFrame::FromHeader(file.Header());
  const std::size_t count = file.RecordCount();
  const bool debug = frame && frame->DebugMode();
  // The body is built in memory and grows with the objects: there is no
  // fixed buffer to overflow, so no stroke is ever dropped for room.
  std::vector<std::uint8_t> body;
  StrokeChainer chainer;
  converters::RecordWalker walker = file.Walk();
  converters::RecordSlot slot;
  for (std::size_t index = 0; walker.Next(slot); ++index) {
    if (slot.length <= kSkippedLength || index < skipCount) continue;
    // A record without one whole point, or one cut off by the end of the
    // file, cannot be decoded; it is passed over like a short one.
    if (slot.status != converters::RecordStatus::kWhole) continue;
    if (frame) frame->ShowRecordProgress(index, count);
    ChainSummary summary;
    chainer.Convert(slot.bytes, centreFrame, body, &summary);
    if (debug) {
      DrawRecord(*frame, chainer, summary);
      if (chainer.Points().size() != 2) frame->WaitForKey(static_cast<std::uint32_t>(index));
    }
  }
  return body;
}

int RunChainer(const ChainerOptions& options) {
  converters::FrameOptions frameOptions;
  frameOptions.kind = converters::ConverterKind::kChainer;
  frameOptions.folder = options.folder;
  frameOptions.openWindow = options.openWindow;
  converters::ConverterFrame frame(std::move(frameOptions));

  std::optional<converters::RawVectorFile> file =
      converters::RawVectorFile::Read(InFolder(options.folder, converters::kRawVectorFileName));
  if (!file) return 1;
  frame.OpenWindow(file->Header().WindowX(), file->Header().WindowY());

  converters::OutputFile& output = frame.Output();
  if (!output.Create(InFolder(options.folder, kVecFileName))) return 1;
  try {
    const std::array<std::uint8_t, kVecHeaderBytes> header = VecHeaderFor(file->Header());
    if (!platform::WriteAll(output.Fd(), header.data(), header.size())) {
      output.Discard();
      return 1;
    }
    std::vector<std::uint8_t> body = ConvertRecords(*file, frame.ReadSkipCount(), &frame);
    vec::ScrambleBody(body);
    if (!platform::WriteAll(output.Fd(), body.data(), body.size()) || !output.Commit()) {
      output.Discard();
      return 1;
    }
  } catch (const std::bad_alloc&) {
    output.Discard();
    return 1;
  }
  return 0;
}

}  // namespace chainer
