// MicrophoneReader: one reader of a shared microphone capture (Microphone::OpenReader()).
//
// The capture writes into the reader's own looping clip; Read() hands out, in order, what was
// written since the last Read(). A reader that falls more than half its clip behind skips ahead
// to stay clear of the writer and counts what it skipped in lostFrames(). Destroying the reader
// lets go of its hold on the capture (main thread; before the Microphone goes).
//
// Read() and lostFrames(): one thread at a time (a recorder's writer thread); never the
// real-time audio thread's business, which only writes the clip.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/audio/AudioClip.h"

namespace gh {

class Microphone;

class MicrophoneReader {
 public:
  MicrophoneReader(Microphone& microphone, std::string device, ClipHandle clip, uint64_t holder);
  ~MicrophoneReader();
  MicrophoneReader(const MicrophoneReader&) = delete;
  MicrophoneReader& operator=(const MicrophoneReader&) = delete;

  // Copies up to out.size() new mono samples into `out`; returns how many (0: none yet).
  size_t Read(std::span<float> out);
  int sampleRate() const { return clip_->sampleRate(); }
  uint64_t lostFrames() const { return lost_; }
  const std::string& device() const { return device_; }

 private:
  Microphone& microphone_;
  std::string device_;
  ClipHandle clip_;
  uint64_t holder_;
  uint64_t position_ = 0;
  uint64_t lost_ = 0;
};

}  // namespace gh
