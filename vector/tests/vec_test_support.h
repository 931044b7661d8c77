// Fixtures for the VEC image tests: records made in code, edits through the
// copy-on-edit helpers, and VEC files of every header layout built byte by
// byte independently of the writer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vector/key_stream.h"
#include "vector/vec_image.h"

namespace vectest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes LineRecord(int x0, int y0, int x1, int y1, int width = 2) {
  return vec::RecordBuilder().Polyline(width).Start(x0, y0).Line(x1, y1).End().Take();
}

// One step that creates `record`.
inline vec::RecordRef AddRecord(CVecImage& image, const Bytes& record) {
  EXPECT_TRUE(image.BeginEdit(1, 0, record.size()));
  vec::RecordRef ref = image.AppendRecord(record);
  image.EndEdit();
  return ref;
}

// One step that replaces `old` by `record`.
inline vec::RecordRef ReplaceRecord(CVecImage& image, vec::RecordRef old, const Bytes& record) {
  EXPECT_TRUE(image.BeginEdit(1, 1, record.size()));
  vec::RecordRef ref = image.AppendRecord(record);
  image.MarkReplaced(old);
  image.EndEdit();
  return ref;
}

// The present records, in storage order.
inline std::vector<Bytes> PresentRecords(const CVecImage& image) {
  std::vector<Bytes> records;
  image.ForEachPresent([&](vec::RecordRef, const std::uint8_t* record, std::size_t length) {
    records.emplace_back(record, record + length);
  });
  return records;
}

inline Bytes Concat(const std::vector<Bytes>& records) {
  Bytes body;
  for (const Bytes& record : records) body.insert(body.end(), record.begin(), record.end());
  return body;
}

enum class Layout { V45, V41, Old };

struct HeaderFields {
  int width = 640;
  int height = 480;
  int resolution = 200;
  std::uint8_t colors[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  std::uint8_t options[4] = {0, 1, 1, 0};
  int originX = -12;
  int originY = 34;
};

// A VEC file of the given layout with a plain `body` (scrambled for 4.5).
inline Bytes MakeVecFile(Layout layout, const HeaderFields& fields, Bytes body) {
  Bytes file(256, 0);
  auto put16 = [&](std::size_t offset, int value) {
    file[offset] = static_cast<std::uint8_t>(value);
    file[offset + 1] = static_cast<std::uint8_t>(value >> 8);
  };
  std::size_t base = 4;
  if (layout != Layout::Old) {
    const char* magic = layout == Layout::V45 ? "Lumo 4.5" : "Lumo 4.1";
    for (int i = 0; i < 8; ++i)
      file[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(magic[i]);
    base = 20;
    put16(42, fields.originX);
    put16(44, fields.originY);
  }
  put16(base, fields.width);
  put16(base + 2, fields.height);
  put16(base + 4, fields.resolution);
  for (std::size_t c = 0; c < 4; ++c)
    for (std::size_t i = 0; i < 3; ++i) file[base + 6 + 3 * c + i] = fields.colors[c][i];
  for (std::size_t i = 0; i < 4; ++i) file[base + 18 + i] = fields.options[i];
  if (layout == Layout::V45) vec::ScrambleBody(body);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

inline void ExpectInvariants(const CVecImage& image) {
  std::vector<std::string> problems = CheckVecInvariants(image);
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
}

}  // namespace vectest
