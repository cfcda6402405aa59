// ChunkEncoder: encodes float sound into one file at a time with FFmpeg: Opus in Ogg, or FLAC.
//
// Open() starts a file, Write() takes interleaved float samples in any amounts, Close() ends
// the file with everything written so far (the last, short, frame is padded with silence where
// the codec needs whole frames). Every packet is handed to the file as soon as the codec gives
// it, so a file cut short by a kill still decodes up to its last written page.
// Failures give a code: DiskFull when the disk is full, Unavailable when the codec is missing.
// One thread at a time (the recorder's writer thread).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/record/RecordFailure.h"

namespace gh {

enum class SoundFormat { Opus, Flac };

// "opus" or "flac": the setting's value and the files' extension.
const char* SoundFormatName(SoundFormat format);
std::optional<SoundFormat> SoundFormatFromName(std::string_view name);

class ChunkEncoder {
 public:
  ChunkEncoder(SoundFormat format, int channels, int sampleRate);
  ~ChunkEncoder();
  ChunkEncoder(const ChunkEncoder&) = delete;
  ChunkEncoder& operator=(const ChunkEncoder&) = delete;

  RecordStatus Open(const std::filesystem::path& file);
  RecordStatus Write(std::span<const float> interleaved);
  RecordStatus Close();
  bool isOpen() const;
  // Bytes of the open file so far (0 when none is open).
  uint64_t bytes() const;

 private:
  struct State;
  RecordStatus EncodeFrame(int frames);
  RecordStatus Drain(bool flush);
  RecordStatus Fail(int averror, const char* what);

  SoundFormat format_;
  int channels_;
  int rate_;
  std::unique_ptr<State> state_;
};

}  // namespace gh
