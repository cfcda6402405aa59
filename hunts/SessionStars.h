// SessionStars: the marks the user starred in a session, kept beside its journal in stars.txt
// (one event index per line; written whole to a temporary file and renamed over the old one, so
// a crash keeps either the old or the new set). The journal itself is never rewritten.
// Main thread only.
#pragma once

#include <filesystem>
#include <set>

#include "platform/record/RecordFailure.h"

namespace gh {

class SessionStars {
 public:
  static constexpr const char* FILE_NAME = "stars.txt";

  // Reads the stars of the session in `folder` (none when there is no file).
  static std::set<size_t> Read(const std::filesystem::path& folder);
  static RecordStatus Write(const std::filesystem::path& folder, const std::set<size_t>& stars);
};

}  // namespace gh
