/*
 * Turns the members of a board snapshot into plain values by way of their text.
 */
#include "stories/RecordReader.h"

#include <charconv>

#include "stories/records/BoardPaths.h"

namespace gh {

std::string RecordReader::Text(const BoardSnapshot& record, const std::string& member) {
  return record.Child(member).Text();
}

// The whole text must be consumed: "12x" stops early and 99999999999 overflows, so both give 0.
int32_t RecordReader::Timestamp(const BoardSnapshot& record) {
  const std::string text = record.Child(BoardPaths::TIMESTAMP).Text();
  int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace gh
