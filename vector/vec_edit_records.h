// The records that the vertex-move, bulge and rotate edits would write, built
// without storing them, so that the editor's XOR previews draw exactly what
// the edit will make.
#pragma once

#include <cstdint>
#include <vector>

class CVecImage;

namespace vec {

// The picked record when it is present, else null.
const std::uint8_t* PresentPicked(const CVecImage& image);

// `record` with the picked vertex moved by (dx, dy) view units; empty when
// the pick names no vertex of it.
std::vector<std::uint8_t> VertexMovedRecord(const CVecImage& image, const std::uint8_t* record,
                                            int dx, int dy);
// A two-vertex polyline of segment k of `record` turned into the arc
// through the view point (x, y); empty when k is no segment.
std::vector<std::uint8_t> BulgedSegmentRecord(const CVecImage& image, const std::uint8_t* record,
                                              int k, int x, int y);
// `record` rotated about the view point (bx, by) so that +x turns onto
// (dx, dy); empty when there is no direction.
std::vector<std::uint8_t> RotatedRecord(const CVecImage& image, const std::uint8_t* record, int bx,
                                        int by, int dx, int dy);

}  // namespace vec
