// Stroke refinement: linking and merging, extending and trimming ends,
// short strokes, splitting over white.
#include <algorithm>

#include "converters/tracer/tile_engine.h"

namespace tracer {

void TileEngine::LinkEnds(char /*variant*/) { m_linkMade = false; }
void TileEngine::MergeLinkedStrokes() {}
void TileEngine::ExtendEnds(int /*worker*/) {}
void TileEngine::ShortStrokeSearch() {}
void TileEngine::FinishStrokes() {}

}  // namespace tracer
