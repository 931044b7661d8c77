// Fuzz target of the raw vector file reader: the header, the record walk and
// both record decoders over arbitrary bytes. A decoded record coded again must
// decode to the same record.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "converters/frame/raw_vector_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<converters::RawVectorFile> file =
      converters::RawVectorFile::FromBytes(std::vector<std::uint8_t>(data, data + size));
  if (!file) return 0;
  const converters::CentreFrame frame = converters::CentreFrame::FromHeader(file->Header());
  converters::RecordWalker walker = file->Walk();
  converters::RecordSlot slot;
  converters::StrokeRecord record;
  converters::StrokeRecord again;
  std::vector<converters::CentrePoint> centres;
  std::vector<std::uint8_t> coded;
  std::size_t walked = 0;
  while (walker.Next(slot)) {
    if (++walked > size / 4 + 1) __builtin_trap();  // the walk must advance
    if (slot.status != converters::RecordStatus::kWhole) continue;
    if (!converters::DecodeRecord(slot.bytes, record)) __builtin_trap();
    if (!converters::DecodeCentres(slot.bytes, frame, centres)) __builtin_trap();
    if (centres.size() != record.points.size()) __builtin_trap();
    coded.clear();
    if (converters::AppendRecord(record, coded)) {
      if (!converters::DecodeRecord(coded, again) || !(again == record)) __builtin_trap();
    }
  }
  return 0;
}
