// Tracer: traces the black strokes of the job's region into rrr.vrt, with
// the converter frame's progress window (none when there is no display).
#include <algorithm>

#include "converters/frame/converter_frame.h"
#include "converters/tracer/tracer_run.h"
#include "platform/cores.h"

namespace {

class FrameHost final : public tracer::TracerHost {
 public:
  explicit FrameHost(converters::ConverterFrame& frame) : m_frame(frame) {}
  void OpenWindow(int screenX, int screenY) override { m_frame.OpenWindow(screenX, screenY); }
  void ShowPercent(int percent) override { m_frame.ShowPercent(percent); }
  void Pump() override { m_frame.Pump(); }
  void ShowText(const char* text) override { m_frame.TextOut(0, 1, text); }

 private:
  converters::ConverterFrame& m_frame;
};

}  // namespace

int main() {
  converters::FrameOptions options;
  options.kind = converters::ConverterKind::kTracer;
  converters::ConverterFrame frame(std::move(options));
  FrameHost host(frame);
  // A run that ends without rrr.vrt (a full disk, an unreadable job) exits
  // with 1, so that the driver tells it from the user's stop.
  // LUMO_CONVERTER_THREADS caps the rows traced at once; the file is the
  // same for every count.
  const int most = static_cast<int>(platform::ConverterThreadsAllowed());
  const int threads = most == 0 ? 0 : std::min(most, tracer::kMostThreads);
  return tracer::RunTracer(host, {}, threads) == 1 ? 0 : 1;
}
