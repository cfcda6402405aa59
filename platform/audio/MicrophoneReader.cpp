/*
 * Reads a capture clip as a stream by comparing the clip's count of written frames with its own
 * running position; both grow past the clip's length.
 */
#include "platform/audio/MicrophoneReader.h"

#include <algorithm>

#include "platform/audio/Microphone.h"

namespace gh {

MicrophoneReader::MicrophoneReader(Microphone& microphone, std::string device, ClipHandle clip,
                                   uint64_t holder)
    : microphone_(microphone), device_(std::move(device)), clip_(std::move(clip)), holder_(holder) {}

MicrophoneReader::~MicrophoneReader() { microphone_.Release(device_, holder_); }

size_t MicrophoneReader::Read(std::span<float> out) {
  const uint64_t written = clip_->captureWritten();
  const uint64_t frames = clip_->frames();
  // In a clip of 48000 frames, 30000 unread exceeds 24000, so reading resumes 12000 behind the
  // writer and 18000 count as lost.
  if (written - position_ > frames / 2) {
    const uint64_t skipTo = written - frames / 4;
    lost_ += skipTo - position_;
    position_ = skipTo;
  }
  const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), written - position_));
  if (n == 0) return 0;
  clip_->GetData(out.first(n), static_cast<int64_t>(position_ % frames));
  position_ += n;
  return n;
}

}  // namespace gh
