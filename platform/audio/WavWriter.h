// WavWriter: writes interleaved float samples into a RIFF/WAVE file as they come.
//
// The header's sizes are brought up to date by Close() (and by the destructor), so a file cut off
// by a crash still holds every sample written, behind a header that under-counts them.
// One thread uses a writer at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>

#include "platform/core/Result.h"

namespace gh {

class WavWriter {
 public:
  enum class Encoding { Float32, Int16 };

  // Creates (or replaces) the file. Fails, naming it, when it cannot be written.
  static Result<std::unique_ptr<WavWriter>> Create(const std::filesystem::path& path, int channels,
                                                   int sampleRate,
                                                   Encoding encoding = Encoding::Float32);
  ~WavWriter();

  // Appends samples (interleaved; size a multiple of the channel count). Int16 clamps to -1..1.
  // Fails when the disk refuses them.
  Status Write(std::span<const float> samples);
  // Finishes the header and closes the file; further writes fail.
  Status Close();

  uint64_t framesWritten() const { return frames_; }
  const std::filesystem::path& path() const { return path_; }

  WavWriter(std::filesystem::path path, int channels, int sampleRate, Encoding encoding);

 private:
  void WriteHeader();

  std::filesystem::path path_;
  std::ofstream out_;
  int channels_;
  int sampleRate_;
  Encoding encoding_;
  uint64_t frames_ = 0;
};

}  // namespace gh
