// SpokenFragments: short phrases spoken by the app's own speech engine, rendered offline into
// sample buffers for the radio tracks.
#pragma once

#include <cstdint>
#include <vector>

namespace gh::spiritbox_assets {

constexpr int SAMPLE_RATE = 48000;

// `count` fragments of one to four words at SAMPLE_RATE, mono, each spoken with its own pitch
// and rate; the same seed gives the same fragments. Empty when the speech engine has no data.
std::vector<std::vector<float>> SpeakFragments(int count, uint32_t seed);

}  // namespace gh::spiritbox_assets
