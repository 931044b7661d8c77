// Fuzz target of the searches near a point: a loaded VEC body is searched
// through its grid, the same records added by edits are searched record by
// record, and both must find the same object, segment and end for picks and
// vertex searches at points on and around every vertex.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/beep.h"
#include "platform/messages.h"
#include "vector/vec_image.h"

namespace {

// The positions of the present records among the present records, to
// compare what two images found.
class Ordinals {
 public:
  explicit Ordinals(const CVecImage& image) {
    image.ForEachPresent(
        [&](vec::RecordRef ref, const std::uint8_t*, std::size_t) { m_refs.push_back(ref); });
  }
  long long Of(vec::RecordRef ref) const {
    auto at = std::lower_bound(m_refs.begin(), m_refs.end(), ref);
    return at != m_refs.end() && *at == ref ? at - m_refs.begin() : -1;
  }

 private:
  std::vector<vec::RecordRef> m_refs;  // ascending, as the records are stored
};

struct Found {
  int result;
  long long ordinal;
  int segment;
  int nearerEnd;
  bool operator==(const Found&) const = default;
};

Found Picked(const CVecImage& image, const Ordinals& ordinals, int result) {
  if (!result) return {0, -1, 0, 0};
  return {1, ordinals.Of(image.PickedObject()), image.PickedSegment(), image.NearerEnd()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::ScriptedResponder quiet;
  platform::SetBeepHandler([](unsigned, unsigned) {});
  if (size > 256 + 16384) return 0;
  CVecImage loaded;
  if (!loaded.LoadBytes(std::span<const std::uint8_t>(data, size), "fuzz.vec")) return 0;

  // The same records, added one by one.
  CVecImage added;
  if (!added.Load(loaded.Width(), loaded.Height())) return 0;
  added.SetOrigin(loaded.OriginX(), loaded.OriginY());
  std::vector<std::pair<int, int>> points;
  bool copied = true;
  loaded.ForEachRecord([&](vec::RecordRef, const std::uint8_t* record, std::size_t length) {
    if (!added.BeginEdit(1, 0, length)) {
      copied = false;
      return false;
    }
    added.AppendRecord(std::span<const std::uint8_t>(record, length));
    added.EndEdit();
    std::uint8_t kind = vec::KindOf(record[0]);
    if (points.size() >= 16) return true;
    if (vec::IsPolylineKind(kind)) {
      vec::EntryReader reader(record);
      vec::Entry entry;
      while (reader.Next(entry)) points.emplace_back(entry.x, entry.y);
    } else if (vec::IsCircleKind(kind)) {
      vec::CircleFields circle = vec::DecodeCircle(record);
      points.emplace_back(circle.centreX + circle.radius, circle.centreY);
      points.emplace_back(circle.centreX, circle.centreY);
    }
    return true;
  });
  if (!copied) return 0;

  const Ordinals loadedOrder(loaded);
  const Ordinals addedOrder(added);
  const int tolerances[] = {4, 65535};
  const int offsets[] = {0, -7};
  for (auto [px, py] : points) {
    for (int offset : offsets) {
      int x = loaded.OriginX() + px + offset;
      int y = loaded.OriginY() + py - offset / 2;
      for (int t : tolerances) {
        for (int mask : {0x17, 0x3, 0x14}) {
          Found a = Picked(loaded, loadedOrder, loaded.Pick(x, y, t, mask));
          Found b = Picked(added, addedOrder, added.Pick(x, y, t, mask));
          if (!(a == b)) std::abort();
        }
        for (int withSegments : {0, 1}) {
          int ra = loaded.FindNearestVertex(x, y, t, withSegments);
          int rb = added.FindNearestVertex(x, y, t, withSegments);
          if (ra != rb) std::abort();
          if (ra && (loadedOrder.Of(loaded.PickedObject()) != addedOrder.Of(added.PickedObject()) ||
                     loaded.PickedSegment() != added.PickedSegment())) {
            std::abort();
          }
        }
      }
    }
  }
  return 0;
}
