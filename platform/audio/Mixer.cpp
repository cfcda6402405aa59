/*
 * Mixes the playing voices into interleaved stereo, split between control calls and a rendering
 * thread that share only atomics. Clip, position and transport changes go into the caller's record
 * in owners_ under controlMutex_, then into control_ as a value followed by a bumped serial.
 * RenderBlock compares those serials with its own copies in voices_, resamples each playing voice
 * onto the dry bus or a reverb bus, and publishes the serials it has applied. Control calls read
 * these back to learn whether the rendered state answers their last request and which replaced
 * clips may be let go.
 */
#include "platform/audio/Mixer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/audio/SincTable.h"

namespace gh {
namespace {

using Vec8 = float __attribute__((vector_size(32)));
using Vec4 = float __attribute__((vector_size(16)));

// The copy through memcpy allows any alignment, which the taps need because they can start at any
// sample of a clip.
inline Vec8 Load8(const float* p) {
  Vec8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Eight 16-bit samples as floats (in the 16-bit range; callers scale the sums).
inline Vec8 Load8(const int16_t* p) {
  using Short8 = short __attribute__((vector_size(16)));
  Short8 v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_convertvector(v, Vec8);
}

// Sums of l[t] * k[t] and r[t] * k[t] over the SincTable::TAPS taps, reduced together.
template <class S>
inline void Dot16x2(const S* l, const S* r, const float* k, float& outL, float& outR) {
  const Vec8 k0 = Load8(k), k1 = Load8(k + 8);
  const Vec8 sl = Load8(l) * k0 + Load8(l + 8) * k1;
  const Vec8 sr = Load8(r) * k0 + Load8(r + 8) * k1;
  // Folds each channel's eight partial sums into four: a for the left, b for the right.
  const Vec4 a = __builtin_shufflevector(sl, sl, 0, 1, 2, 3) + __builtin_shufflevector(sl, sl, 4, 5, 6, 7);
  const Vec4 b = __builtin_shufflevector(sr, sr, 0, 1, 2, 3) + __builtin_shufflevector(sr, sr, 4, 5, 6, 7);
  // Indices 0 to 3 pick from a and 4 to 7 from b, so c becomes {a0+a1, a2+a3, b0+b1, b2+b3}; one
  // shuffled add serves both channels.
  const Vec4 c = __builtin_shufflevector(a, b, 0, 2, 4, 6) + __builtin_shufflevector(a, b, 1, 3, 5, 7);
  outL = c[0] + c[1];
  outR = c[2] + c[3];
}

// Sum of a[t] * k[t] over the SincTable::TAPS taps.
template <class S>
inline float Dot16(const S* a, const float* k) {
  // Both dot products write out exactly two loads of eight, so another tap count would need new
  // code here and in Dot16x2.
  static_assert(SincTable::TAPS == 16);
  const Vec8 s8 = Load8(a) * Load8(k) + Load8(a + 8) * Load8(k + 8);
  const Vec4 s = Vec4{s8[0], s8[1], s8[2], s8[3]} + Vec4{s8[4], s8[5], s8[6], s8[7]};
  return (s[0] + s[1]) + (s[2] + s[3]);
}

// A source sample for taps that reach past either end: wrapped when looping, silence otherwise.
template <class S>
inline float EdgeSample(const S* data, long n, long index, bool loop) {
  // With n = 100 and looping, index 102 reads sample 2, and index -3 keeps its sign through %,
  // then becomes 97.
  if (index >= 0 && index < n) return data[index];
  if (!loop) return 0.0f;
  index %= n;
  return data[index < 0 ? index + n : index];
}

// The signed difference keeps the order right when the counter overflows: serial 0 is newer than
// 0xFFFFFFFF because the difference is 1. Equal serials are not newer.
inline bool Newer(uint32_t serial, uint32_t since) {
  return static_cast<int32_t>(serial - since) > 0;
}

// Brings a frame position into [0, length); infinite or NaN input gives 0. With length 100, 250
// becomes 50, and -30 stays -30 after fmod and then becomes 70.
double WrapFrames(double frames, double length) {
  if (!std::isfinite(frames)) return 0.0;
  double p = std::fmod(frames, length);
  if (p < 0) p += length;
  if (p >= length) p = 0.0;  // rounding of a tiny negative
  return p;
}

}  // namespace

Mixer::Mixer()
    : limiter_(SAMPLE_RATE), dry_(2 * MAX_BLOCK_FRAMES), buses_(2 * MAX_BLOCK_FRAMES * REVERBS) {
  (void)SincTable::Get();  // built here, never on the rendering thread
  // The units are created once here and never replaced, so reverbs_[r] can be used by the renderer
  // without a lock.
  for (int i = 0; i < REVERBS; ++i) reverbs_.push_back(std::make_unique<ReverbUnit>(SAMPLE_RATE));
}

Mixer::~Mixer() = default;

// ---- Caller side ------------------------------------------------------------------------------

void Mixer::SyncOwner(int voice) const {
  // Takes over the renderer's playing state and position only when it has applied the latest
  // transport and position requests; until then the owner record keeps what the caller asked for.
  // The acquire loads pair with the release stores at the end of RenderBlock, which makes the
  // rendered values at least as new as those serials.
  const VoiceControl& c = control_[voice];
  VoiceOwner& o = owners_[voice];
  if (c.appliedTransportSerial.load(std::memory_order_acquire) ==
          c.transportSerial.load(std::memory_order_relaxed) &&
      c.appliedPositionSerial.load(std::memory_order_acquire) ==
          c.positionSerial.load(std::memory_order_relaxed)) {
    o.playing = c.renderedPlaying.load(std::memory_order_relaxed);
    o.position = c.renderedPosition.load(std::memory_order_relaxed);
  }
}

// Drops the clip references the renderer has moved past. An entry tagged 5 stays while the applied
// serial is 4 and goes once it reaches 5. This runs only from control calls, so the rendering
// thread never gives up a clip reference itself.
void Mixer::CollectRetired(int voice) {
  VoiceOwner& o = owners_[voice];
  if (o.retired.empty()) return;
  const uint32_t applied = control_[voice].appliedClipSerial.load(std::memory_order_acquire);
  std::erase_if(o.retired, [&](const auto& r) { return !Newer(r.first, applied); });
}

int Mixer::AcquireVoice() {
  MutexLock lock(controlMutex_);
  // Sweeps the free voices too, since a released voice may still hold a clip that the renderer had
  // not let go of at release time.
  for (int i = 0; i < VOICES; ++i) CollectRetired(i);
  for (int i = 0; i < VOICES; ++i) {
    if (owners_[i].inUse) continue;
    owners_[i].inUse = true;
    VoiceControl& c = control_[i];
    // Only these four need a reset: ReleaseVoice has already cleared clip, position and transport
    // through SetClip.
    c.volume.store(1.0f, std::memory_order_relaxed);
    c.pitch.store(1.0f, std::memory_order_relaxed);
    c.loop.store(false, std::memory_order_relaxed);
    c.route.store(NO_REVERB, std::memory_order_relaxed);
    return i;
  }
  return NO_VOICE;
}

void Mixer::ReleaseVoice(int voice) {
  // Must come before the lock and before inUse is cleared, because SetClip takes controlMutex_
  // itself and asserts that the voice is in use.
  SetClip(voice, nullptr);
  MutexLock lock(controlMutex_);
  owners_[voice].inUse = false;
  for (int i = 0; i < VOICES; ++i) CollectRetired(i);
}

void Mixer::SetClip(int voice, ClipHandle clip) {
  assert(voice >= 0 && voice < VOICES);
  MutexLock lock(controlMutex_);
  VoiceControl& c = control_[voice];
  VoiceOwner& o = owners_[voice];
  assert(o.inUse);
  CollectRetired(voice);
  // The old clip is retired under the serial of its replacement, so seeing that serial applied
  // proves the renderer has switched pointers. The reference is held in o.retired before the new
  // pointer is published, so there is no moment when a clip still in use is unowned.
  const uint32_t serial = c.clipSerial.load(std::memory_order_relaxed) + 1;
  if (o.clip) o.retired.emplace_back(serial, std::move(o.clip));
  o.clip = std::move(clip);
  c.clip.store(o.clip.get(), std::memory_order_relaxed);
  c.clipSerial.store(serial, std::memory_order_release);
  // A new clip starts stopped, at its beginning.
  o.playing = false;
  o.position = 0.0;
  c.positionFrames.store(0.0, std::memory_order_relaxed);
  // Position is published before transport in this and the other calls that change both, because
  // PickUpChanges reads the transport serial first.
  c.positionSerial.fetch_add(1, std::memory_order_release);
  c.transportPlay.store(false, std::memory_order_relaxed);
  c.transportSerial.fetch_add(1, std::memory_order_release);
}

void Mixer::SetVolume(int voice, float volume) {
  assert(voice >= 0 && voice < VOICES);
  // NaN fails both of clamp's comparisons and would pass through into the mix, so it is replaced
  // beforehand.
  if (std::isnan(volume)) volume = 0.0f;
  control_[voice].volume.store(std::clamp(volume, 0.0f, 1.0f), std::memory_order_relaxed);
}

void Mixer::SetPitch(int voice, float pitch) {
  assert(voice >= 0 && voice < VOICES);
  // A pitch of 0 makes RenderVoice hold the position silently, so a non-finite factor never
  // reaches the step calculation.
  if (!std::isfinite(pitch)) pitch = 0.0f;
  control_[voice].pitch.store(pitch, std::memory_order_relaxed);
}

void Mixer::SetLoop(int voice, bool loop) {
  assert(voice >= 0 && voice < VOICES);
  control_[voice].loop.store(loop, std::memory_order_relaxed);
}

void Mixer::SetReverbRoute(int voice, int reverb) {
  assert(voice >= 0 && voice < VOICES);
  assert(reverb == NO_REVERB || (reverb >= 0 && reverb < REVERBS));
  control_[voice].route.store(reverb, std::memory_order_relaxed);
}

void Mixer::Play(int voice) {
  assert(voice >= 0 && voice < VOICES);
  MutexLock lock(controlMutex_);
  VoiceControl& c = control_[voice];
  VoiceOwner& o = owners_[voice];
  if (!o.clip) return;
  // Without this, a voice that has reached its natural end would still count as playing here and
  // could not be started again.
  SyncOwner(voice);
  if (o.playing) return;  // goes on from where it is
  // From position 0 the first backward step would fall below 0 and end the voice at once, so a
  // clip of 48000 frames starts at frame 47999. A looping voice needs no help, as it wraps.
  if (o.position == 0.0 && c.pitch.load(std::memory_order_relaxed) < 0 &&
      !c.loop.load(std::memory_order_relaxed)) {
    o.position = static_cast<double>(o.clip->frames() - 1);
    c.positionFrames.store(o.position, std::memory_order_relaxed);
    c.positionSerial.fetch_add(1, std::memory_order_release);
  }
  o.playing = true;
  c.transportPlay.store(true, std::memory_order_relaxed);
  c.transportSerial.fetch_add(1, std::memory_order_release);
}

void Mixer::Stop(int voice) {
  assert(voice >= 0 && voice < VOICES);
  MutexLock lock(controlMutex_);
  VoiceControl& c = control_[voice];
  VoiceOwner& o = owners_[voice];
  // No SyncOwner is needed, since both values it would refresh are overwritten.
  o.playing = false;
  o.position = 0.0;
  c.positionFrames.store(0.0, std::memory_order_relaxed);
  c.positionSerial.fetch_add(1, std::memory_order_release);
  c.transportPlay.store(false, std::memory_order_relaxed);
  c.transportSerial.fetch_add(1, std::memory_order_release);
}

void Mixer::SetPosition(int voice, double seconds) {
  assert(voice >= 0 && voice < VOICES);
  MutexLock lock(controlMutex_);
  VoiceControl& c = control_[voice];
  VoiceOwner& o = owners_[voice];
  // Refreshes o.playing before the position serial is bumped; after the bump SyncOwner copies
  // nothing until the renderer catches up, and IsPlaying would meanwhile report an older state.
  SyncOwner(voice);
  // At 44100 Hz, -0.5 seconds in a clip of 88200 frames is frame -22050, which wraps to 66150.
  o.position = o.clip ? WrapFrames(seconds * o.clip->sampleRate(),
                                   static_cast<double>(o.clip->frames()))
                      : 0.0;
  c.positionFrames.store(o.position, std::memory_order_relaxed);
  c.positionSerial.fetch_add(1, std::memory_order_release);
}

double Mixer::Position(int voice) const {
  assert(voice >= 0 && voice < VOICES);
  MutexLock lock(controlMutex_);
  SyncOwner(voice);
  const VoiceOwner& o = owners_[voice];
  return o.clip ? o.position / o.clip->sampleRate() : 0.0;
}

bool Mixer::IsPlaying(int voice) const {
  assert(voice >= 0 && voice < VOICES);
  MutexLock lock(controlMutex_);
  SyncOwner(voice);
  return owners_[voice].playing;
}

int Mixer::AcquireReverb() {
  MutexLock lock(controlMutex_);
  for (int i = 0; i < REVERBS; ++i) {
    if (reverbInUse_[i]) continue;
    reverbInUse_[i] = true;
    ReverbControl& r = reverbControl_[i];
    ReverbSettings d;
    r.level.store(d.level, std::memory_order_relaxed);
    r.roomSize.store(d.roomSize, std::memory_order_relaxed);
    r.decayTime.store(d.decayTime, std::memory_order_relaxed);
    r.damping.store(d.damping, std::memory_order_relaxed);
    r.serial.fetch_add(1, std::memory_order_release);
    r.resetSerial.fetch_add(1, std::memory_order_release);
    // Set last, and read first by RenderBlock: a unit seen as active brings its default settings
    // and its pending reset along, so nothing from its previous user is heard.
    r.active.store(true, std::memory_order_release);
    return i;
  }
  return NO_REVERB;
}

void Mixer::ReleaseReverb(int reverb) {
  assert(reverb >= 0 && reverb < REVERBS);
  MutexLock lock(controlMutex_);
  reverbInUse_[reverb] = false;
  reverbControl_[reverb].active.store(false, std::memory_order_release);
  // SetReverbRoute takes no lock, so the exchange touches a route only if it still names this unit
  // and leaves a concurrent change alone. A failed exchange overwrites expected, which is why it
  // is set anew for each voice.
  for (auto& c : control_) {
    int expected = reverb;
    c.route.compare_exchange_strong(expected, NO_REVERB, std::memory_order_relaxed);
  }
}

void Mixer::SetReverb(int reverb, const ReverbSettings& settings) {
  assert(reverb >= 0 && reverb < REVERBS);
  const ReverbSettings s = settings.Clamped();
  MutexLock lock(controlMutex_);
  ReverbControl& r = reverbControl_[reverb];
  r.level.store(s.level, std::memory_order_relaxed);
  r.roomSize.store(s.roomSize, std::memory_order_relaxed);
  r.decayTime.store(s.decayTime, std::memory_order_relaxed);
  r.damping.store(s.damping, std::memory_order_relaxed);
  r.serial.fetch_add(1, std::memory_order_release);
}

void Mixer::SetOutputVolume(float volume) {
  if (std::isnan(volume)) volume = 0.0f;
  outputVolume_.store(std::clamp(volume, 0.0f, 1.0f), std::memory_order_relaxed);
}

// ---- Rendering --------------------------------------------------------------------------------

void Mixer::PickUpChanges(int voice) {
  // Copies a control value only when its serial has changed. Otherwise the renderer's own state
  // stands, so a position it has advanced or a natural end it has reached is not undone by an old
  // request.
  VoiceControl& c = control_[voice];
  VoiceState& v = voices_[voice];
  // The transport serial is read first: a Play() seen here brings the position and clip set
  // before it along.
  const uint32_t transport = c.transportSerial.load(std::memory_order_acquire);
  const uint32_t clip = c.clipSerial.load(std::memory_order_acquire);
  const uint32_t position = c.positionSerial.load(std::memory_order_acquire);
  if (clip != v.clipSerial) {
    v.clip = c.clip.load(std::memory_order_relaxed);
    v.clipSerial = clip;
  }
  if (position != v.positionSerial) {
    v.position = c.positionFrames.load(std::memory_order_relaxed);
    v.positionSerial = position;
  }
  if (transport != v.transportSerial) {
    const bool wasPlaying = v.playing;
    // Evaluated after the clip pickup above, so the null test applies to the new clip.
    v.playing = c.transportPlay.load(std::memory_order_relaxed) && v.clip != nullptr;
    v.transportSerial = transport;
    // A start is at full volume at once; later volume changes glide across a block.
    if (v.playing && !wasPlaying) v.gain = c.volume.load(std::memory_order_relaxed);
  }
  // These three carry no serial: each stands alone and the latest value is simply taken once per
  // block.
  v.pitch = c.pitch.load(std::memory_order_relaxed);
  v.loop = c.loop.load(std::memory_order_relaxed);
  v.route = c.route.load(std::memory_order_relaxed);
}

// Resamples the voice's clip from `left` / `right` (floats, or 16-bit samples with the gains
// scaled to match) into the block, moving the voice's position and ending it at a natural end.
template <class Voice, class S>
[[gnu::always_inline]] inline void Resample(Voice& v, const S* left, const S* right,
                                            bool stereo, long n, double total, double scale,
                                            int set, float gain, float gainStep, float* outL,
                                            float* outR, int frames) {
  // Clip frames advanced per output frame: a 44100 Hz clip at pitch 1 steps by 0.91875, and a
  // negative pitch steps backwards.
  const double step = static_cast<double>(v.pitch) * v.clip->sampleRate() / Mixer::SAMPLE_RATE;
  const SincTable& table = SincTable::Get();
  constexpr int HALF = SincTable::TAPS / 2;
  for (int i = 0; i < frames; ++i) {
    const double p = v.position * scale;  // never negative here
    long whole = static_cast<long>(p);
    // The fraction is rounded to the nearest kernel phase. A fraction just under 1 can round up to
    // PHASES, which has no kernel of its own, so it becomes phase 0 of the next sample.
    int phase = static_cast<int>(static_cast<float>(p - whole) * SincTable::PHASES + 0.5f);
    if (phase >= SincTable::PHASES) {
      phase -= SincTable::PHASES;
      ++whole;
    }
    const float* k = table.Kernel(set, phase);
    // Eight taps lie at or before the position and eight after it: position 10.25 gives whole = 10
    // and first = 3, so samples 3 to 18 are read.
    const long first = whole - HALF + 1;
    float sl, sr;
    // The vector path needs all 16 samples inside the data; near either end each tap goes through
    // EdgeSample instead.
    if (first >= 0 && first + SincTable::TAPS <= n) {
      if (stereo) {
        Dot16x2(left + first, right + first, k, sl, sr);
      } else {
        sl = sr = Dot16(left + first, k);
      }
    } else {
      sl = sr = 0.0f;
      for (int t = 0; t < SincTable::TAPS; ++t) {
        sl += k[t] * EdgeSample(left, n, first + t, v.loop);
        if (stereo) sr += k[t] * EdgeSample(right, n, first + t, v.loop);
      }
      if (!stereo) sr = sl;
    }
    // Stepping before use makes the last frame of a full block land on the target volume.
    gain += gainStep;
    outL[i] += gain * sl;
    outR[i] += gain * sr;
    v.position += step;
    // The position is checked in full-resolution frames whichever level is read. With a total of
    // 100, a loop turns 100.5 into 0.5 and -0.25 into 99.75, which keeps p non-negative on the
    // next pass.
    if (v.position >= total || v.position < 0.0) {
      if (v.loop) {
        v.position = WrapFrames(v.position, total);
      } else {  // natural end
        v.playing = false;
        v.position = 0.0;
        // Output is added to the bus, so the frames left in the block simply receive nothing from
        // this voice.
        break;
      }
    }
  }
}

// The resampling loop is where the mixer spends its time; on x86-64 it is also built for the
// wider vector units of newer processors and the best build is picked at start.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void Mixer::RenderVoice(VoiceState& v, float* outL, float* outR, int frames) {
  // Resample is force-inlined into this function so that its loop is compiled for each target
  // build rather than once for the default one.
  const AudioClip& clip = *v.clip;
  // The voice number is recovered from the address, so v must be an element of voices_.
  const float target = control_[&v - voices_.data()].volume.load(std::memory_order_relaxed);
  const double step = static_cast<double>(v.pitch) * clip.sampleRate() / SAMPLE_RATE;
  if (step == 0.0 || clip.isCapture()) {  // held still, or a capture buffer: silent
    // Taking the target at once means a voice that moves again does not glide from an outdated
    // volume.
    v.gain = target;
    return;
  }
  const double speed = std::abs(step);
  // Above double speed the second data level is read at half the position. A step of 3 then moves
  // 1.5 samples per output frame, and the kernel set is chosen for 1.5.
  const int level = speed > 2.0 ? 1 : 0;
  const double scale = level ? 0.5 : 1.0;
  const int set = SincTable::SetFor(speed * scale);
  // n bounds the samples of the chosen level, while total and v.position stay in frames of the
  // full clip, so switching levels between blocks does not move the playback position.
  const long n = static_cast<long>(clip.levelFrames(level));
  const double total = static_cast<double>(clip.frames());
  const bool stereo = clip.channels() == 2;
  float gain = v.gain;
  const float gainStep = (target - gain) / frames;
  if (clip.compact()) {
    const int16_t* left = clip.compactData(0, level);
    Resample(v, left, stereo ? clip.compactData(1, level) : left, stereo, n, total, scale, set,
             gain * AudioClip::COMPACT_SCALE, gainStep * AudioClip::COMPACT_SCALE, outL, outR,
             frames);
  } else {
    const float* left = clip.channelData(0, level);
    Resample(v, left, stereo ? clip.channelData(1, level) : left, stereo, n, total, scale, set,
             gain, gainStep, outL, outR, frames);
  }
  // Storing the exact target drops the ramp's rounding error, and also completes the change when
  // the voice ended partway through.
  v.gain = target;
}

// Renders one block in a fixed order: reverb settings, voices onto buses, buses and wet signal
// onto the dry bus, output volume, limiter, then publishing. frames must be from 1 to
// MAX_BLOCK_FRAMES, as the scratch buffers are sized for that and the gain steps divide by it.
void Mixer::RenderBlock(float* out, int frames) {
  float* dryL = dry_.data();
  float* dryR = dryL + MAX_BLOCK_FRAMES;
  std::fill_n(dryL, frames, 0.0f);
  std::fill_n(dryR, frames, 0.0f);
  busUsed_.fill(false);

  // Reverb settings first, so voices know which units are live.
  for (int r = 0; r < REVERBS; ++r) {
    ReverbControl& c = reverbControl_[r];
    ReverbState& s = reverbState_[r];
    s.active = c.active.load(std::memory_order_acquire);
    const uint32_t reset = c.resetSerial.load(std::memory_order_acquire);
    if (reset != s.resetSerial) {
      s.resetSerial = reset;
      reverbs_[r]->Clear();
    }
    const uint32_t serial = c.serial.load(std::memory_order_acquire);
    if (serial != s.serial) {
      s.serial = serial;
      ReverbSettings settings;
      settings.level = c.level.load(std::memory_order_relaxed);
      settings.roomSize = c.roomSize.load(std::memory_order_relaxed);
      settings.decayTime = c.decayTime.load(std::memory_order_relaxed);
      settings.damping = c.damping.load(std::memory_order_relaxed);
      reverbs_[r]->Configure(settings);
      s.wetTarget = ReverbSettings::WetGain(settings.level);
    }
  }

  for (int i = 0; i < VOICES; ++i) {
    PickUpChanges(i);
    VoiceState& v = voices_[i];
    if (!v.playing || !v.clip) continue;
    float* l = dryL;
    float* r = dryR;
    if (v.route >= 0 && reverbState_[v.route].active) {
      // Each unit owns 1024 floats, left half first: unit 3 starts at 3072 and its right channel
      // at 3584.
      float* bus = buses_.data() + v.route * 2 * MAX_BLOCK_FRAMES;
      // A bus is cleared by its first voice of the block, so unused buses cost nothing and their
      // old contents are never read.
      if (!busUsed_[v.route]) {
        busUsed_[v.route] = true;
        std::fill_n(bus, 2 * MAX_BLOCK_FRAMES, 0.0f);
      }
      l = bus;
      r = bus + MAX_BLOCK_FRAMES;
    }
    RenderVoice(v, l, r, frames);
  }

  // Each reverb's bus goes to the output dry, plus its wet signal while the level is above 0.
  static float silence[MAX_BLOCK_FRAMES] = {};
  for (int r = 0; r < REVERBS; ++r) {
    ReverbState& s = reverbState_[r];
    ReverbUnit& unit = *reverbs_[r];
    const float* inL = silence;
    const float* inR = silence;
    if (busUsed_[r]) {
      inL = buses_.data() + r * 2 * MAX_BLOCK_FRAMES;
      inR = inL + MAX_BLOCK_FRAMES;
      for (int n = 0; n < frames; ++n) {
        dryL[n] += inL[n];
        dryR[n] += inR[n];
      }
    }
    if (!s.active) continue;
    // The current wet gain counts as well as the target, so a level just set to 0 still gets one
    // pass to fade out.
    const bool wetNeeded = s.wetTarget > 0.0f || unit.wet() > 0.0f;
    // With no voice on the bus the unit is fed silence until it reports quiet, which lets the tail
    // ring out after its voices stop.
    if (wetNeeded && (busUsed_[r] || !unit.quiet())) {
      unit.Process(inL, inR, dryL, dryR, frames, s.wetTarget);
      if (s.wetTarget == 0.0f) unit.Clear();  // faded out: the next level starts from silence
    }
  }

  // Output volume, ramped across the block, and the final limiter.
  const float target = outputVolume_.load(std::memory_order_relaxed);
  float gain = outputGain_;
  const float gainStep = (target - gain) / frames;
  for (int n = 0; n < frames; ++n) {
    gain += gainStep;
    // The last frame uses the target itself, so rounding in the ramp cannot leave a step at the
    // start of the next block.
    const float g = n == frames - 1 ? target : gain;
    out[2 * n] = dryL[n] * g;
    out[2 * n + 1] = dryR[n] * g;
  }
  outputGain_ = target;
  limiter_.Process(out, frames);

  // Publish the rendered state: values first, then the serials they answer.
  for (int i = 0; i < VOICES; ++i) {
    VoiceControl& c = control_[i];
    const VoiceState& v = voices_[i];
    c.renderedPlaying.store(v.playing, std::memory_order_relaxed);
    c.renderedPosition.store(v.position, std::memory_order_relaxed);
    // Stored only after the whole block is rendered: from here on CollectRetired may free the
    // clips this serial replaced.
    c.appliedClipSerial.store(v.clipSerial, std::memory_order_release);
    c.appliedPositionSerial.store(v.positionSerial, std::memory_order_release);
    c.appliedTransportSerial.store(v.transportSerial, std::memory_order_release);
  }
  framesRendered_.fetch_add(static_cast<uint64_t>(frames), std::memory_order_release);
}

void Mixer::Render(std::span<float> out) {
  const size_t frames = out.size() / CHANNELS;
  size_t done = 0;
  while (done < frames) {
    // A request for 1200 frames is rendered as blocks of 512, 512 and 176. Control changes are
    // picked up at each block, not once per call.
    const int block = static_cast<int>(std::min<size_t>(MAX_BLOCK_FRAMES, frames - done));
    RenderBlock(out.data() + done * CHANNELS, block);
    done += block;
  }
  // The tap sees the output as it leaves the mixer.
  tapInUse_.store(true);
  // The flag is raised before the pointer is read, and SetOutputTap writes the pointer before
  // reading the flag. With the default sequentially consistent order, either this load sees the
  // new tap or SetOutputTap sees the flag and waits; weaker orders would allow both to miss.
  if (OutputTap* tap = tap_.load()) tap->OnOutput(out);
  tapInUse_.store(false);
}

// Must not be called from within OnOutput, since the flag stays raised until that call returns and
// the wait would never end.
void Mixer::SetOutputTap(OutputTap* tap) {
  tap_.store(tap);
  while (tapInUse_.load()) std::this_thread::yield();
}

}  // namespace gh
