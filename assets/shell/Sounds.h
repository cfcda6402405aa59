// The app shell's synthesized sounds: the navigation click, the power switch and the quiet
// background music loop. Each function returns mono samples at SAMPLE_RATE, the same every run.
#pragma once

#include <vector>

namespace gh::shell_assets {

inline constexpr int SAMPLE_RATE = 48000;

std::vector<float> ButtonClick();
std::vector<float> PowerSwitch();
// Loops without a seam: every partial completes whole cycles over the loop.
std::vector<float> BackgroundMusic();

}  // namespace gh::shell_assets
