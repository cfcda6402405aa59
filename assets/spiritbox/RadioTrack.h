// RadioTrack: a made-up sweep of one radio band, as the spirit box plays it: band-limited
// static under everything, and a run of "stations" of a fraction of a second to a few seconds
// each: voices (spoken fragments), music-like tones, tuning whistles, carrier hum, or static
// alone. The FM band is bright and wide with soft hiss; the AM band narrow, with crackle and
// a fading carrier. The same band and seed give the same samples.
#pragma once

#include <cstdint>
#include <vector>

namespace gh::spiritbox_assets {

enum class Band { FM, AM };

struct RadioTrackOptions {
  Band band = Band::FM;
  double seconds = 120.0;
  uint32_t seed = 1;
};

// Mono samples at SAMPLE_RATE, peaking at 0.8. `voices` are the spoken fragments to place
// (each used as often as the stations need).
std::vector<float> MakeRadioTrack(const RadioTrackOptions& options,
                                  const std::vector<std::vector<float>>& voices);

}  // namespace gh::spiritbox_assets
