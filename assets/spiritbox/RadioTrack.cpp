/*
 * Builds a track of radio stations laid end to end under static. MakeRadioTrack works in two
 * passes: the first picks stations, mixes their sound into a program buffer and records how much
 * static each lets through; the second filters that program, adds noise and crackle, and scales
 * the result. One seeded generator feeds the random choices of both passes, so adding or
 * reordering a draw changes what follows. The Add functions mix into the buffer and rely on the
 * caller to keep at + length within it.
 */
#include "assets/spiritbox/RadioTrack.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "assets/spiritbox/SpokenFragments.h"

namespace gh::spiritbox_assets {

namespace {

constexpr double PI = std::numbers::pi;

// A second-order filter section (low-pass, high-pass or band-pass), direct form I.
class Biquad {
 public:
  static Biquad LowPass(double hz, double q) { return Make(hz, q, 0); }
  static Biquad HighPass(double hz, double q) { return Make(hz, q, 1); }
  static Biquad BandPass(double hz, double q) { return Make(hz, q, 2); }

  // Each call stores its sample as history, so an instance serves one signal and must be fed in
  // order.
  float operator()(float x) {
    const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return static_cast<float>(y);
  }

 private:
  // Needs q above zero and hz below half the sample rate. Dividing by a0 at the end spares
  // operator() that step. For the low-pass, the b terms and the feedback terms both sum to 2 - 2c,
  // so a constant input passes at gain 1.
  static Biquad Make(double hz, double q, int kind) {
    const double w = 2 * PI * hz / SAMPLE_RATE;
    const double alpha = std::sin(w) / (2 * q);
    const double c = std::cos(w);
    const double a0 = 1 + alpha;
    Biquad f;
    if (kind == 0) {
      f.b0_ = (1 - c) / 2, f.b1_ = 1 - c, f.b2_ = (1 - c) / 2;
    } else if (kind == 1) {
      f.b0_ = (1 + c) / 2, f.b1_ = -(1 + c), f.b2_ = (1 + c) / 2;
    } else {
      f.b0_ = alpha, f.b1_ = 0, f.b2_ = -alpha;
    }
    f.a1_ = -2 * c;
    f.a2_ = 1 - alpha;
    f.b0_ /= a0, f.b1_ /= a0, f.b2_ /= a0, f.a1_ /= a0, f.a2_ /= a0;
    return f;
  }
  double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

enum class Station { Static, Voice, Music, Whistle, Hum };

struct BandSound {
  double lowCut, highCut;   // the band's audible range
  float hiss;               // static level between stations
  float crackleRate;        // clicks per second
  // Speech is cut to this range, which lies inside the band's own.
  double voiceLow, voiceHigh;
};

BandSound SoundOf(Band band) {
  if (band == Band::FM) return {120, 9000, 0.16f, 2.0f, 200, 7000};
  return {280, 3200, 0.22f, 28.0f, 350, 2800};
}

double Uniform(std::mt19937& r, double lo, double hi) {
  return std::uniform_real_distribution<double>(lo, hi)(r);
}

Station Pick(std::mt19937& r) {
  const double x = Uniform(r, 0, 1);
  if (x < 0.42) return Station::Voice;
  if (x < 0.62) return Station::Static;
  if (x < 0.78) return Station::Music;
  if (x < 0.91) return Station::Whistle;
  return Station::Hum;
}

// A few notes of a tune on a pentatonic scale, with an organ-like timbre.
void AddMusic(std::vector<float>& out, size_t at, size_t length, std::mt19937& r) {
  static constexpr double SCALE[] = {0, 2, 4, 7, 9, 12, 14, 16};
  // The floor picks a whole semitone above 110 Hz: a draw of 7.6 gives step 7, about 164.8 Hz.
  const double root = 110.0 * std::pow(2.0, std::floor(Uniform(r, 0, 12)) / 12.0);
  const size_t noteLength = static_cast<size_t>(Uniform(r, 0.12, 0.4) * SAMPLE_RATE);
  for (size_t start = 0; start < length; start += noteLength) {
    const double semis = SCALE[std::uniform_int_distribution<int>(0, 7)(r)];
    const double hz = root * 2 * std::pow(2.0, semis / 12.0);
    // The last note is cut short so that it stays inside the station.
    const size_t n = std::min(noteLength, length - start);
    for (size_t i = 0; i < n; ++i) {
      const double t = double(i) / SAMPLE_RATE;
      // The 400-sample ramp keeps a note from starting with a click; the decay leaves about 37%
      // after a third of a second.
      const double env = std::min(1.0, i / 400.0) * std::exp(-3.0 * t);
      const double v = std::sin(2 * PI * hz * t) + 0.5 * std::sin(4 * PI * hz * t) +
                       0.25 * std::sin(6 * PI * hz * t) + 0.4 * std::sin(PI * hz * t);
      out[at + start + i] += static_cast<float>(0.22 * env * v);
    }
  }
}

// A heterodyne whistle gliding across the station.
void AddWhistle(std::vector<float>& out, size_t at, size_t length, std::mt19937& r) {
  const double from = Uniform(r, 200, 3500), to = Uniform(r, 200, 3500);
  double phase = 0;
  for (size_t i = 0; i < length; ++i) {
    const double u = double(i) / length;
    const double hz = from + (to - from) * u;
    // The pitch changes with every sample, so phase is summed step by step; multiplying the
    // current pitch by elapsed time would give the wrong glide.
    phase += 2 * PI * hz / SAMPLE_RATE;
    // Half a sine wave, silent at both ends, so the whistle meets its neighbours without a click.
    const double env = std::sin(PI * u);
    out[at + i] += static_cast<float>(0.25 * env * std::sin(phase));
  }
}

// Carrier hum: mains buzz with its harmonics, beating slowly.
void AddHum(std::vector<float>& out, size_t at, size_t length, std::mt19937& r) {
  const double base = Uniform(r, 0, 1) < 0.5 ? 50 : 60;
  const double beat = Uniform(r, 0.3, 2.0);
  for (size_t i = 0; i < length; ++i) {
    const double t = double(i) / SAMPLE_RATE;
    double v = 0;
    for (int h = 1; h <= 6; ++h) v += std::sin(2 * PI * base * h * t) / h;
    // Swings the level between 0.2 and 1.0 of the harmonic sum.
    v *= 0.6 + 0.4 * std::sin(2 * PI * beat * t);
    out[at + i] += static_cast<float>(0.2 * v);
  }
}

// The filters are built anew for each fragment, so no history leaks in from the last one. A
// fragment longer than the station is cut; after a shorter one the rest stays without speech.
void AddVoice(std::vector<float>& out, size_t at, size_t length, const std::vector<float>& voice,
              const BandSound& sound) {
  Biquad low = Biquad::LowPass(sound.voiceHigh, 0.7), high = Biquad::HighPass(sound.voiceLow, 0.7);
  const size_t n = std::min(length, voice.size());
  for (size_t i = 0; i < n; ++i) {
    const float v = high(low(voice[i] * 2.2f));
    out[at + i] += std::tanh(v) * 0.7f;  // a radio's gentle overdrive
  }
}

}  // namespace

std::vector<float> MakeRadioTrack(const RadioTrackOptions& options,
                                  const std::vector<std::vector<float>>& voices) {
  const BandSound sound = SoundOf(options.band);
  const size_t total = static_cast<size_t>(options.seconds * SAMPLE_RATE);
  std::mt19937 random(options.seed);
  std::vector<float> program(total, 0.0f);
  // Kept per sample because the noise itself is made only in the second pass.
  std::vector<float> staticLevel(total, sound.hiss);

  // The stations, one after another.
  size_t voiceIndex = std::uniform_int_distribution<size_t>(0, 1000)(random);
  for (size_t at = 0; at < total;) {
    const Station station = Pick(random);
    size_t length = static_cast<size_t>(Uniform(random, 0.4, 2.6) * SAMPLE_RATE);
    if (station == Station::Voice && !voices.empty()) {
      // A voice station lasts as long as its fragment plus a tenth of a second, so even an empty
      // fragment moves the loop on. The index advances only at the AddVoice call, so both places
      // use the same fragment.
      length = voices[voiceIndex % voices.size()].size() + SAMPLE_RATE / 10;
    }
    length = std::min(length, total - at);
    float under = sound.hiss;  // how much static shows through the station
    switch (station) {
      case Station::Voice:
        // Without fragments the slot keeps its random length and carries only lowered static.
        if (!voices.empty()) AddVoice(program, at, length, voices[voiceIndex++ % voices.size()], sound);
        under = sound.hiss * 0.45f;
        break;
      case Station::Music:
        AddMusic(program, at, length, random);
        under = sound.hiss * 0.5f;
        break;
      case Station::Whistle:
        AddWhistle(program, at, length, random);
        break;
      case Station::Hum:
        AddHum(program, at, length, random);
        under = sound.hiss * 0.7f;
        break;
      case Station::Static:
        under = sound.hiss * 1.6f;
        break;
    }
    for (size_t i = 0; i < length; ++i) staticLevel[at + i] = under;
    at += length;
  }

  // Static: white noise through the band's filters, its level gliding between stations, with
  // crackle on top.
  std::normal_distribution<float> noise(0.0f, 1.0f);
  // Noise goes through two low-passes for a steeper upper cut. The program has filters of its own
  // because each holds one signal's history.
  Biquad low1 = Biquad::LowPass(sound.highCut, 0.7), low2 = Biquad::LowPass(sound.highCut, 0.7);
  Biquad high = Biquad::HighPass(sound.lowCut, 0.7);
  Biquad program1 = Biquad::LowPass(sound.highCut, 0.7), program2 = Biquad::HighPass(sound.lowCut, 0.7);
  // Its history starts at zero, so the static also swells up at the beginning of the track.
  Biquad fade = Biquad::LowPass(8, 0.7);
  // Gaps are random and average 1 / crackleRate seconds, half a second for FM.
  std::exponential_distribution<double> nextClick(sound.crackleRate);
  double untilClick = nextClick(random);
  float click = 0;
  // AM fades in and out slowly, as a distant carrier does.
  const double fadeHz = Uniform(random, 0.05, 0.15);
  std::vector<float> out(total);
  float peak = 0;
  for (size_t i = 0; i < total; ++i) {
    const double t = double(i) / SAMPLE_RATE;
    untilClick -= 1.0 / SAMPLE_RATE;
    if (untilClick <= 0) {
      click = static_cast<float>(Uniform(random, 0.3, 1.0)) * (noise(random) > 0 ? 1 : -1);
      untilClick = nextClick(random);
    }
    const float crackle = click;
    // Decays after the value is taken, so a click starts at full strength; it falls below 1% in 64
    // samples.
    click *= 0.93f;
    const float level = fade(staticLevel[i]);
    const float hiss = high(low2(low1(noise(random)))) * level;
    float v = program2(program1(program[i])) + hiss + crackle * 0.5f;
    // Moves the AM level between half and full, one swing taking roughly 7 to 20 seconds.
    if (options.band == Band::AM) v *= static_cast<float>(0.75 + 0.25 * std::sin(2 * PI * fadeHz * t));
    out[i] = v;
    peak = std::max(peak, std::abs(v));
  }
  // Brings the loudest sample to 0.8, so a peak of 1.6 halves the track. An empty or silent track
  // is left alone to avoid dividing by zero.
  if (peak > 0) {
    for (float& v : out) v *= 0.8f / peak;
  }
  return out;
}

}  // namespace gh::spiritbox_assets
