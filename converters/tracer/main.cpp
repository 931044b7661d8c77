// Tracer: traces the black strokes of the job's region into rrr.vrt.
#include "converters/frame/output_file.h"
#include "converters/tracer/tracer_run.h"

int main() {
  converters::InstallStopSignals();
  tracer::TracerHost host;
  tracer::RunTracer(host);
  return 0;
}
