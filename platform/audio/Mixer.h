// Mixer: adds up every playing voice, through the reverbs, into one stereo float stream.
//
// The mixer has a fixed pool of voices (one per audio player, speech line...) and of reverb
// units, all allocated by the constructor. Callers on any thread change a voice or a reverb
// through the calls below; the changes are written into per-voice control blocks of atomics and
// picked up by the rendering thread at the start of each block of at most MAX_BLOCK_FRAMES, so
// rendering takes no lock and allocates nothing. The control calls share one short mutex among
// themselves (main thread, speech worker); the renderer never takes it.
//
// Reading a voice back (Position, IsPlaying) gives what the caller last asked for until the
// renderer has picked that up, and the rendered state after, so "set the position, then read
// it" reads the value just set.
//
// A clip handed to a voice stays referenced by the mixer until the renderer has provably moved
// off it, so callers may drop clips at any time.
//
// Render() is called by exactly one thread at a time: the sound device's thread, or the thread
// that renders without a device.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/audio/OutputLimiter.h"
#include "platform/audio/OutputTap.h"
#include "platform/audio/ReverbUnit.h"
#include "platform/core/ThreadSafety.h"

namespace gh {

class Mixer {
 public:
  static constexpr int SAMPLE_RATE = 48000;
  static constexpr int CHANNELS = 2;
  static constexpr int MAX_BLOCK_FRAMES = 512;
  static constexpr int VOICES = 96;
  static constexpr int REVERBS = 8;
  static constexpr int NO_VOICE = -1;
  static constexpr int NO_REVERB = -1;

  Mixer();
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // ---- Voices (any thread) ----
  // A free voice, silent, with no clip, volume 1, pitch 1, no loop, dry; NO_VOICE when all
  // VOICES are taken.
  int AcquireVoice();
  // Stops the voice and gives it back. `voice` must have been acquired and not released.
  void ReleaseVoice(int voice);

  // Gives the voice a clip (nullptr for none); this stops it and puts its position to 0.
  // A capture clip is accepted but plays as silence.
  void SetClip(int voice, ClipHandle clip);
  // Volume, clamped to 0..1 (NaN counts as 0).
  void SetVolume(int voice, float volume);
  // Speed factor: 1 plays at the clip's own speed, 2 twice as fast (an octave up), negative
  // plays backwards at that speed, 0 holds the position (and plays silence).
  void SetPitch(int voice, float pitch);
  void SetLoop(int voice, bool loop);
  // Routes the voice through reverb unit `reverb`, or dry with NO_REVERB.
  void SetReverbRoute(int voice, int reverb);

  // Starts playback at the current position. A voice already playing goes on. With no clip,
  // nothing happens. Played backwards without loop from position 0, it starts at the clip's end.
  void Play(int voice);
  // Stops playback and puts the position to 0.
  void Stop(int voice);
  // Sets the position in seconds; outside the clip it wraps into it (so -0.5 on a 2-second clip
  // is 1.5). Works while stopped too: the next Play() starts there. No clip: stays 0.
  void SetPosition(int voice, double seconds);
  double Position(int voice) const;  // seconds
  bool IsPlaying(int voice) const;   // false once a clip without loop has played to its end

  // ---- Reverbs (any thread) ----
  // A free reverb unit, cleared, with default settings and level 0; NO_REVERB when none is free.
  int AcquireReverb();
  // Voices routed to it go dry.
  void ReleaseReverb(int reverb);
  void SetReverb(int reverb, const ReverbSettings& settings);

  // ---- Output (any thread) ----
  // One factor 0..1 (clamped) applied to everything; 1 by default.
  void SetOutputVolume(float volume);
  float outputVolume() const { return outputVolume_.load(std::memory_order_relaxed); }

  // ---- Rendering (one thread at a time) ----
  // Renders frames of interleaved stereo (out.size() / 2 frames), through the OutputLimiter, so
  // no sample passes ±1 and loud passages are turned down instead of clipped. Allocates nothing
  // and takes no lock.
  void Render(std::span<float> out);
  // Hands every rendered block, as it leaves Render(), to `tap` (nullptr for none). Returns
  // once the renderer no longer uses the tap set before, so that one may then be destroyed.
  // Any thread.
  void SetOutputTap(OutputTap* tap);
  // Frames rendered since the mixer was made.
  uint64_t framesRendered() const { return framesRendered_.load(std::memory_order_acquire); }

 private:
  // What callers ask for, written under controlMutex_, read by the renderer. Each "serial" is
  // bumped after its value is written (release), and the renderer reads the serial before the
  // value (acquire), so it always sees a value at least as new as the serial it takes.
  struct VoiceControl {
    std::atomic<const AudioClip*> clip{nullptr};
    std::atomic<uint32_t> clipSerial{0};
    std::atomic<float> volume{1.0f};
    std::atomic<float> pitch{1.0f};
    std::atomic<bool> loop{false};
    std::atomic<int> route{NO_REVERB};
    std::atomic<bool> transportPlay{false};
    std::atomic<uint32_t> transportSerial{0};
    std::atomic<double> positionFrames{0.0};
    std::atomic<uint32_t> positionSerial{0};
    // Published by the renderer after each block: values first, then the serials they follow.
    std::atomic<bool> renderedPlaying{false};
    std::atomic<double> renderedPosition{0.0};
    std::atomic<uint32_t> appliedClipSerial{0};
    std::atomic<uint32_t> appliedTransportSerial{0};
    std::atomic<uint32_t> appliedPositionSerial{0};
  };
  // The caller side's record of a voice, under controlMutex_.
  struct VoiceOwner {
    bool inUse = false;
    ClipHandle clip;
    // Clips replaced while the renderer may still hold them, with the clip serial that
    // replaced them.
    std::vector<std::pair<uint32_t, ClipHandle>> retired;
    bool playing = false;
    double position = 0.0;  // frames
  };
  // The renderer's own state of a voice.
  struct VoiceState {
    const AudioClip* clip = nullptr;
    uint32_t clipSerial = 0, transportSerial = 0, positionSerial = 0;
    bool playing = false;
    bool loop = false;
    double position = 0.0;  // frames of the clip
    float gain = 1.0f;
    float pitch = 1.0f;
    int route = NO_REVERB;
  };
  struct ReverbControl {
    std::atomic<float> level{0.0f}, roomSize{0.7f}, decayTime{2.5f}, damping{0.35f};
    std::atomic<uint32_t> serial{0};
    std::atomic<bool> active{false};
    std::atomic<uint32_t> resetSerial{0};
  };
  struct ReverbState {
    uint32_t serial = 0, resetSerial = 0;
    float wetTarget = 0.0f;
    bool active = false;
  };

  void CollectRetired(int voice) GH_REQUIRES(controlMutex_);
  void SyncOwner(int voice) const GH_REQUIRES(controlMutex_);
  void PickUpChanges(int voice);
  void RenderVoice(VoiceState& v, float* outL, float* outR, int frames);
  void RenderBlock(float* out, int frames);

  mutable Mutex controlMutex_;
  std::array<VoiceControl, VOICES> control_;
  mutable std::array<VoiceOwner, VOICES> owners_ GH_GUARDED_BY(controlMutex_);
  std::array<VoiceState, VOICES> voices_;
  std::array<ReverbControl, REVERBS> reverbControl_;
  std::array<bool, REVERBS> reverbInUse_ GH_GUARDED_BY(controlMutex_) = {};
  std::array<ReverbState, REVERBS> reverbState_;
  std::vector<std::unique_ptr<ReverbUnit>> reverbs_;
  std::atomic<float> outputVolume_{1.0f};
  float outputGain_ = 1.0f;
  OutputLimiter limiter_;
  std::atomic<uint64_t> framesRendered_{0};
  std::atomic<OutputTap*> tap_{nullptr};
  std::atomic<bool> tapInUse_{false};
  // Scratch for one block: dry bus, and one bus per reverb unit (planar stereo).
  std::vector<float> dry_;
  std::vector<float> buses_;
  std::array<bool, REVERBS> busUsed_{};
};

}  // namespace gh
