// SettingsStore: small values kept on the device between runs (integers and texts by key).
//
// Reads of a missing key give 0 (or ""). Set*() changes only memory; Save() writes the whole
// store at once and atomically (a temporary file, flushed to disk, renamed over the old one), so
// a crash leaves either the old or the new file. A damaged file found at start is reported and
// moved aside (never silently lost), and the store starts empty. Main thread only.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "platform/core/Result.h"

namespace gh {

class SettingsStore {
 public:
  // Loads `<dataDir>/settings.json` if it exists. An empty dataDir keeps the store in memory.
  explicit SettingsStore(std::filesystem::path dataDir);

  int GetInt(std::string_view key) const;
  void SetInt(std::string_view key, int value);
  std::string GetString(std::string_view key) const;
  void SetString(std::string_view key, std::string value);
  bool HasKey(std::string_view key) const;

  Status Save();

  const std::filesystem::path& file() const { return file_; }

 private:
  void Load();

  std::filesystem::path file_;
  std::map<std::string, int, std::less<>> ints_;
  std::map<std::string, std::string, std::less<>> strings_;
};

}  // namespace gh
