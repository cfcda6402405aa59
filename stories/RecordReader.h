// RecordReader: reads a stored record member by member from a snapshot, as every display of
// stories and comments does: a member that is absent reads as empty text, and "timestamp" as 0
// (absent, or not a whole number that fits 32 bits).
#pragma once

#include <cstdint>
#include <string>

#include "platform/board/BoardSnapshot.h"

namespace gh {

class RecordReader {
 public:
  static std::string Text(const BoardSnapshot& record, const std::string& member);
  static int32_t Timestamp(const BoardSnapshot& record);
};

}  // namespace gh
