// AudioClip: a sound held in memory as float samples, shared by every player that plays it.
//
// A clip is immutable once made, except a capture clip, which a microphone capture keeps
// writing into (see Microphone). Clips are handed around as std::shared_ptr<const AudioClip>
// (ClipHandle); the mixer keeps its own reference alive for as long as the audio thread may
// read the samples, so a clip can be dropped by its users at any time.
//
// Samples are stored per channel (planar). Playable clips also keep a copy filtered and
// decimated by two, which the mixer reads when a clip is played at more than twice its speed so
// that fast playback does not alias. Clips of COMPACT_SECONDS or more (music, long tracks) keep
// their samples as 16-bit integers, half the memory of floats; shorter ones keep floats.
//
// Every const member may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/core/Result.h"

namespace gh {

class AudioClip;
using ClipHandle = std::shared_ptr<const AudioClip>;

class AudioClip {
 public:
  static constexpr int MIN_RATE = 4000;
  static constexpr int MAX_RATE = 192000;
  static constexpr double COMPACT_SECONDS = 10.0;
  // A 16-bit sample times this is the float sample.
  static constexpr float COMPACT_SCALE = 1.0f / 32767.0f;

  // A clip made from interleaved samples (`channels` of 1 or 2, `sampleRate` in
  // MIN_RATE..MAX_RATE, at least one frame, size a multiple of `channels`). The samples are
  // copied and kept at their own rate. Fails with a reason naming the clip on bad arguments.
  static Result<ClipHandle> FromSamples(std::string name, std::span<const float> interleaved,
                                        int channels, int sampleRate);
  // The same from planar data that the caller gives away (decoders).
  static Result<ClipHandle> FromPlanar(std::string name, std::vector<std::vector<float>> planar,
                                       int sampleRate);
  // A mono capture clip of `frames` frames at `sampleRate`, silent until written.
  // Asserts frames > 0 and a valid rate.
  static std::shared_ptr<AudioClip> MakeCapture(std::string name, size_t frames, int sampleRate);

  const std::string& name() const { return name_; }
  int channels() const { return channels_; }
  int sampleRate() const { return sampleRate_; }
  size_t frames() const { return frames_; }
  double lengthSeconds() const { return static_cast<double>(frames_) / sampleRate_; }
  bool isCapture() const { return capture_ != nullptr; }

  // Copies out.size() samples, interleaved by channel, starting at frame `offsetFrames`.
  // Reading wraps around the clip's end (and a negative offset counts from the end), so any
  // offset is valid and the copy always fills `out`. For a capture clip this reads what the
  // capture has written so far (silence where it has not). Any thread.
  void GetData(std::span<float> out, int64_t offsetFrames) const;

  // ---- For the mixer ----
  // Whether the samples are kept as 16-bit integers (compactData) rather than floats
  // (channelData).
  bool compact() const { return !planar16_.empty(); }
  // Samples of channel `c` (0 or 1; a mono clip has only 0) at decimation `level` (0: as
  // stored, 1: half rate); levelFrames(level) of them. Not for capture clips.
  const float* channelData(int c, int level) const {
    return level == 0 ? planar_[c].data() : half_[c].data();
  }
  const int16_t* compactData(int c, int level) const {
    return level == 0 ? planar16_[c].data() : half16_[c].data();
  }
  size_t levelFrames(int level) const {
    return level == 0 ? frames_ : (compact() ? half16_[0].size() : half_[0].size());
  }

  // ---- For the capture writer (one thread) ----
  // Writes mono samples at the capture position and advances it. When `loop` is true the
  // position wraps to the start at the end; otherwise writing stops at the end. Returns how many
  // samples were taken.
  size_t WriteCapture(std::span<const float> mono, bool loop);
  // Frames written since the capture started (grows without bound while looping).
  uint64_t captureWritten() const { return captureWritten_.load(std::memory_order_acquire); }
  void ResetCapture();

 private:
  struct Key {
    explicit Key() = default;
  };

 public:
  explicit AudioClip(Key) {}  // made only through the factories above

 private:
  void BuildHalfRate();
  void Compact();

  std::string name_;
  int channels_ = 1;
  int sampleRate_ = 48000;
  size_t frames_ = 0;
  std::vector<std::vector<float>> planar_;
  std::vector<std::vector<float>> half_;
  std::vector<std::vector<int16_t>> planar16_;  // compact clips, in place of the two above
  std::vector<std::vector<int16_t>> half16_;
  // Capture clips: samples written by the capture thread while others read them.
  std::unique_ptr<std::atomic<float>[]> capture_;
  std::atomic<uint64_t> captureWritten_{0};
};

}  // namespace gh
