/*
 * Prints the strokes traced from a ring that crosses tile seams, then the tile positions, to
 * compare by eye.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include "tracer_test_support.h"
using namespace tracer;
TEST(Seam, Debug) {
  tracer::testing::Picture p(700, 900);
  p.Ring(300, 440, 150, 3);
  auto t = tracer::testing::Trace(p);
  // Centre y counts upward in eighths, so 899 - y/8 is the row from the top.
  for (auto& s : t.strokes) { std::printf("res %d closed %d n %zu first (%d,%d) last (%d,%d)\n", s.residue, s.closed, s.centres.size(), s.centres[0].x/8, 899 - s.centres[0].y/8, s.centres.back().x/8, 899 - s.centres.back().y/8); }
  TracerJob job; ParseJob(tracer::testing::JobBytes("/x", 0, 0, 699, 899), job); ApplyImageSize(job, 900, 700);
  // Tops count upward too: 484 prints as row 416.
  for (auto& tp : TilePositions(job)) std::printf("tile %d %d (top row from top %d)\n", tp.left, tp.top, 900 - tp.top);
}
