/*
 * Turns random word phrases into sample buffers by having them spoken and catching the sound in
 * memory. SpeakFragments draws a voice setting and a phrase from one seeded generator and gives
 * the phrase to the speech service; Record then pulls the sound out of the mixer that the service
 * was built on. One phrase is recorded before the next is spoken, so they share the mixer in turn.
 */
#include "assets/spiritbox/SpokenFragments.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "platform/audio/Mixer.h"
#include "platform/speech/SpeechService.h"

namespace gh::spiritbox_assets {

namespace {

// What a voice between stations might say.
constexpr const char* WORDS[] = {
    "hello", "who", "is", "there", "help", "me", "come", "closer", "leave", "now", "cold",
    "dark", "here", "yes", "no", "why", "listen", "behind", "you", "stay", "away", "mother",
    "father", "the", "house", "water", "door", "open", "run", "tonight", "tomorrow", "weather",
    "clear", "skies", "traffic", "news", "at", "eleven", "nine", "seven", "over", "station",
    "calling", "can", "hear", "I", "am", "lost", "find", "us", "remember", "name", "Sarah",
    "Thomas", "Mary", "goodbye", "forever", "stop", "wait", "please", "basement", "upstairs",
    "alone", "watching", "tell", "them", "sorry", "again", "music", "next", "on", "channel",
    "four", "degrees", "rain", "light", "fire", "church", "bell", "dear", "old", "friend"};

std::string Phrase(std::mt19937& random) {
  const int n = std::uniform_int_distribution<int>(1, 4)(random);
  std::string text;
  for (int i = 0; i < n; ++i) {
    if (!text.empty()) text += ' ';
    text += WORDS[std::uniform_int_distribution<size_t>(0, std::size(WORDS) - 1)(random)];
  }
  return text;
}

// Renders the mixer while the service speaks one text and keeps the audible part (left channel).
std::vector<float> Record(SpeechService& speech, Mixer& mixer) {
  std::vector<float> heard;
  std::vector<float> block(Mixer::MAX_BLOCK_FRAMES * Mixer::CHANNELS);
  size_t lastAudible = 0;
  bool started = false;
  // The limit counts every round, silent or not, so a service that stays busy cannot hold the
  // caller for ever.
  for (int idle = 0; speech.IsBusy() && idle < 20000; ++idle) {
    mixer.Render(block);
    for (size_t i = 0; i < block.size(); i += Mixer::CHANNELS) {
      const float v = block[i];
      if (!started && std::abs(v) < 1e-4f) continue;
      started = true;
      heard.push_back(v);
      // The length is noted only at audible samples, so the resize below cuts the silent tail but
      // keeps the pauses between words.
      if (std::abs(v) >= 1e-4f) lastAudible = heard.size();
    }
    // Waits only until the first sound, or quick silent rounds would use up the limit: 20000 waits
    // of 200 µs allow at least 4 s.
    if (!started) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  heard.resize(lastAudible);
  return heard;
}

}  // namespace

std::vector<std::vector<float>> SpeakFragments(int count, uint32_t seed) {
  auto mixer = std::make_shared<Mixer>();
  SpeechService speech(mixer);
  std::mt19937 random(seed);
  std::vector<std::vector<float>> fragments;
  for (int i = 0; i < count; ++i) {
    // Pitch, rate and phrase are drawn in this order from one generator; another order changes the
    // fragments a seed gives.
    const float pitch = std::uniform_real_distribution<float>(0.5f, 1.7f)(random);
    const float rate = std::uniform_real_distribution<float>(0.85f, 1.5f)(random);
    speech.Configure(i % 3 == 0 ? "en-GB" : "en-US", pitch, rate);
    speech.Speak(Phrase(random));
    std::vector<float> fragment = Record(speech, *mixer);
    // A phrase without sound is dropped, so the result can be shorter than count.
    if (!fragment.empty()) fragments.push_back(std::move(fragment));
  }
  return fragments;
}

}  // namespace gh::spiritbox_assets
