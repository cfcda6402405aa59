/*
 * Builds clips from float samples and serves reads from them. Interleaved input is split into
 * channels and joins the planar path, which checks it, filters a half-rate copy and then, for long
 * clips, packs both sets into 16-bit integers. Capture clips skip all of that: they hold one array
 * of atomics, which a single writer fills while GetData may be reading it. Both kinds have at
 * least one frame, and the wrapping arithmetic relies on that.
 */
#include "platform/audio/AudioClip.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace gh {
namespace {

// The low-pass filter used before dropping every other sample: a windowed sinc with its cutoff
// at 0.45 of the half rate's band, so that the kept band is clean up to about 0.9 of its top.
constexpr int HALF_TAPS = 63;

// Computes the taps as a sinc shaped by a Blackman window, symmetric around tap 31.
std::vector<float> HalfRateFilter() {
  std::vector<float> h(HALF_TAPS);
  const double fc = 0.225;  // cycles per input sample
  const int mid = HALF_TAPS / 2;
  double sum = 0;
  for (int n = 0; n < HALF_TAPS; ++n) {
    double t = n - mid;
    // At the middle tap the quotient would be 0/0, so its limit, 2 * fc = 0.45, is used instead.
    double sinc = t == 0 ? 2 * fc : std::sin(2 * std::numbers::pi * fc * t) / (std::numbers::pi * t);
    double w = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * n / (HALF_TAPS - 1)) +
               0.08 * std::cos(4 * std::numbers::pi * n / (HALF_TAPS - 1));
    h[n] = static_cast<float>(sinc * w);
    sum += h[n];
  }
  // Scaling the taps to a sum of 1 keeps a constant signal at the same level in the half-rate
  // copy.
  for (float& v : h) v = static_cast<float>(v / sum);
  return h;
}

std::string ClipLabel(const std::string& name) { return "clip \"" + name + "\""; }

}  // namespace

Result<ClipHandle> AudioClip::FromSamples(std::string name, std::span<const float> interleaved,
                                          int channels, int sampleRate) {
  // This check comes first because the modulo and the division below would divide by zero for 0
  // channels.
  if (channels != 1 && channels != 2) {
    return Error{ClipLabel(name) + ": channels must be 1 or 2, not " + std::to_string(channels)};
  }
  if (interleaved.empty() || interleaved.size() % channels != 0) {
    return Error{ClipLabel(name) + ": needs a whole number of frames, at least one"};
  }
  std::vector<std::vector<float>> planar(channels);
  const size_t frames = interleaved.size() / channels;
  for (int c = 0; c < channels; ++c) {
    planar[c].resize(frames);
    // With stereo input, frame 3 of channel 1 comes from index 3 * 2 + 1 = 7.
    for (size_t i = 0; i < frames; ++i) planar[c][i] = interleaved[i * channels + c];
  }
  return FromPlanar(std::move(name), std::move(planar), sampleRate);
}

Result<ClipHandle> AudioClip::FromPlanar(std::string name, std::vector<std::vector<float>> planar,
                                         int sampleRate) {
  if (planar.size() != 1 && planar.size() != 2) {
    return Error{ClipLabel(name) + ": channels must be 1 or 2, not " +
                 std::to_string(planar.size())};
  }
  if (sampleRate < MIN_RATE || sampleRate > MAX_RATE) {
    return Error{ClipLabel(name) + ": sample rate " + std::to_string(sampleRate) +
                 " is outside " + std::to_string(MIN_RATE) + ".." + std::to_string(MAX_RATE)};
  }
  // frames_ is taken from channel 0 and bounds the reads of both channels, so a shorter second
  // channel would be read past its end.
  if (planar[0].empty() || (planar.size() == 2 && planar[1].size() != planar[0].size())) {
    return Error{ClipLabel(name) + ": needs channels of equal length, at least one frame"};
  }
  // One NaN or infinity would spread through the filter into as many as 32 half-rate samples, and
  // it has no 16-bit value to be packed into.
  for (const auto& channel : planar) {
    for (float v : channel) {
      if (!std::isfinite(v)) return Error{ClipLabel(name) + ": holds a sample that is not a number"};
    }
  }
  auto clip = std::make_shared<AudioClip>(Key{});
  clip->name_ = std::move(name);
  clip->channels_ = static_cast<int>(planar.size());
  clip->sampleRate_ = sampleRate;
  // Read before the move on the next line empties the vector.
  clip->frames_ = planar[0].size();
  clip->planar_ = std::move(planar);
  // The half-rate copy must be built before Compact(), which empties the float samples it is
  // filtered from.
  clip->BuildHalfRate();
  if (clip->lengthSeconds() >= COMPACT_SECONDS) clip->Compact();
  return ClipHandle(std::move(clip));
}

// Returns a non-const pointer, unlike the other factories, so that the capture writer can call
// WriteCapture() and ResetCapture().
std::shared_ptr<AudioClip> AudioClip::MakeCapture(std::string name, size_t frames, int sampleRate) {
  assert(frames > 0 && sampleRate >= MIN_RATE && sampleRate <= MAX_RATE);
  auto clip = std::make_shared<AudioClip>(Key{});
  clip->name_ = std::move(name);
  clip->channels_ = 1;
  clip->sampleRate_ = sampleRate;
  clip->frames_ = frames;
  clip->capture_ = std::make_unique<std::atomic<float>[]>(frames);
  for (size_t i = 0; i < frames; ++i) clip->capture_[i].store(0.0f, std::memory_order_relaxed);
  return clip;
}

void AudioClip::BuildHalfRate() {
  static const std::vector<float> h = HalfRateFilter();
  const int mid = HALF_TAPS / 2;
  // Rounds up, so 5 frames give 3 outputs, centred on input frames 0, 2 and 4.
  const size_t outFrames = (frames_ + 1) / 2;
  half_.assign(channels_, std::vector<float>(outFrames));
  for (int c = 0; c < channels_; ++c) {
    const std::vector<float>& x = planar_[c];
    const long n = static_cast<long>(frames_);
    for (size_t j = 0; j < outFrames; ++j) {
      const long centre = static_cast<long>(2 * j);
      float acc = 0;
      // Where all 63 taps fall inside the clip, the loop needs no bounds checks. In a long clip,
      // output 15 (centre 30) still takes the slow path and output 16 (centre 32) the fast one.
      if (centre - mid >= 0 && centre + mid < n) {
        const float* from = x.data() + centre - mid;
        for (int k = 0; k < HALF_TAPS; ++k) acc += h[k] * from[k];
      } else {
        for (int k = 0; k < HALF_TAPS; ++k) {
          long idx = centre + k - mid;
          // Samples beyond either end count as silence. The index is signed because it goes below
          // zero near the start.
          if (idx >= 0 && idx < n) acc += h[k] * x[idx];
        }
      }
      half_[c][j] = acc;
    }
  }
}

void AudioClip::Compact() {
  auto toCompact = [](std::vector<std::vector<float>>& from) {
    std::vector<std::vector<int16_t>> to(from.size());
    for (size_t c = 0; c < from.size(); ++c) {
      to[c].resize(from[c].size());
      for (size_t i = 0; i < from[c].size(); ++i) {
        // The clamp keeps louder samples inside the 16-bit range: 1.2 becomes 32767. A sample of
        // 0.5 gives 16383.5, which rounds to 16384.
        to[c][i] = static_cast<int16_t>(std::lround(std::clamp(from[c][i], -1.0f, 1.0f) * 32767.0f));
      }
      std::vector<float>().swap(from[c]);  // gives the memory back now
    }
    from.clear();
    return to;
  };
  planar16_ = toCompact(planar_);
  half16_ = toCompact(half_);
}

void AudioClip::GetData(std::span<float> out, int64_t offsetFrames) const {
  const int64_t n = static_cast<int64_t>(frames_);
  int64_t at = offsetFrames % n;
  // The remainder keeps the sign of the offset: in a clip of 100 frames, offset -1 gives -1 and
  // then frame 99.
  if (at < 0) at += n;
  if (capture_) {
    for (size_t i = 0; i < out.size(); ++i) {
      out[i] = capture_[at].load(std::memory_order_relaxed);
      if (++at == n) at = 0;
    }
    return;
  }
  size_t i = 0;
  while (i < out.size()) {
    // The second condition lets `out` end in the middle of a stereo frame.
    for (int c = 0; c < channels_ && i < out.size(); ++c) {
      out[i++] = compact() ? planar16_[c][at] * COMPACT_SCALE : planar_[c][at];
    }
    if (++at == n) at = 0;
  }
}

size_t AudioClip::WriteCapture(std::span<const float> mono, bool loop) {
  assert(capture_);
  // Relaxed is enough here, since only the writer's own thread changes the count.
  uint64_t written = captureWritten_.load(std::memory_order_relaxed);
  size_t taken = 0;
  for (float v : mono) {
    if (!loop && written >= frames_) break;
    // The count keeps growing and only the index wraps: with 100 frames, a count of 250 writes to
    // slot 50.
    capture_[written % frames_].store(v, std::memory_order_relaxed);
    ++written;
    ++taken;
  }
  // The release pairs with the acquire in captureWritten(), so a reader that sees the new count
  // also sees the samples stored before it.
  captureWritten_.store(written, std::memory_order_release);
  return taken;
}

// Must not overlap WriteCapture(), which works on its own copy of the count and would store the
// old value back over the zero.
void AudioClip::ResetCapture() {
  assert(capture_);
  for (size_t i = 0; i < frames_; ++i) capture_[i].store(0.0f, std::memory_order_relaxed);
  captureWritten_.store(0, std::memory_order_release);
}

}  // namespace gh
