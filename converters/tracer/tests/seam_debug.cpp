#include <gtest/gtest.h>
#include <cstdio>
#include "converters/tracer/tile_engine.h"
using namespace tracer;
TEST(Seam, Debug) {
  for (int dir = 0; dir < 2; ++dir) {
  TileEngine e; e.Work().Clear();
  for (int i = 0; i < 200; ++i) { int x = 100 + i, y = dir ? 100 + i : 300 - i; e.Work().Set(x, y); }
  e.BeginTile();
  int ok = 0, tried = 0;
  for (int i = 0; i < 200; i += 7) { int x = 100 + i, y = dir ? 100 + i : 300 - i; ++tried; if (e.TraceStroke(x, y, false, x, 1)) { ++ok; std::printf("dir %d traced n %d\n", dir, e.WorkChain().Size()); break; } }
  std::printf("dir %d ok %d tried %d\n", dir, ok, tried);
  }
}
