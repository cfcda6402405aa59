// ZipWriter: writes a zip file entry by entry, whole or not at all.
//
// Create() opens <file>.part; Add() and AddFile() queue entries (names are the caller's, taken
// as they are: give plain relative names); Finish() writes the zip and renames it into place.
// Anything that fails (or a writer destroyed before Finish()) leaves no file behind. Failures
// carry a code; the paths and libzip's reasons go to the log. One thread at a time.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/record/RecordFailure.h"

struct zip;

namespace gh {

class ZipWriter {
 public:
  // Conflict when `file` exists already, Unavailable when the zip cannot be made.
  static std::unique_ptr<ZipWriter> Create(const std::filesystem::path& file, RecordFailure* failure);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // `bytes` as entry `name`, compressed or stored as they are.
  RecordStatus Add(std::string_view name, std::string bytes, bool compress);
  // The file `source` as entry `name` (read at Finish()).
  RecordStatus AddFile(std::string_view name, const std::filesystem::path& source, bool compress);
  RecordStatus Finish();

 private:
  ZipWriter(std::filesystem::path file, struct zip* archive);
  RecordStatus Added(long long index, std::string_view name, bool compress);
  void Discard();

  std::filesystem::path file_;
  std::filesystem::path part_;
  struct zip* archive_;
  std::vector<std::unique_ptr<std::string>> buffers_;  // the bytes of Add(), until Finish()
};

}  // namespace gh
