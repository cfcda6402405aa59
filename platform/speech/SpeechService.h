// SpeechService: text to speech, played through the mixer.
//
// Speak() returns at once; a worker thread synthesizes the text (libespeak-ng, in its
// synchronous mode, no sound device of its own) into a clip and plays it on the service's own
// mixer voice, so the output volume applies. A text asked for while another is being spoken
// waits its turn; texts are spoken in the order asked.
//
// Configure() sets the language (a code such as "en-US", which selects US English), a pitch
// factor (1 is the voice's normal pitch) and a rate factor (1 is normal speed); it applies from
// the next text on. A language without a voice, or speech data that cannot be found, is a clear
// error in the log, once per cause, and never a crash: the last working voice goes on speaking
// (or, with no speech data at all, texts are dropped).
//
// All calls may come from any thread. Destroying the service stops what is being spoken.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace gh {

class Mixer;

class SpeechService {
 public:
  static constexpr size_t MAX_TEXT_BYTES = 4000;

  // Speaks through `mixer` (one of its voices is held while the service lives).
  explicit SpeechService(std::shared_ptr<Mixer> mixer);
  ~SpeechService();
  SpeechService(const SpeechService&) = delete;
  SpeechService& operator=(const SpeechService&) = delete;

  // The shared instance, made on first use with the AudioService's mixer. Main thread.
  static SpeechService& Shared();
  // Ends the shared instance (the next Shared() makes a new one). Main thread.
  static void ResetShared();

  void Configure(std::string languageCode, float pitch, float rate);
  // Queues `text`; empty texts are ignored, longer ones than MAX_TEXT_BYTES are cut there.
  void Speak(std::string text);
  // True while a text is waiting, being synthesized or being played.
  bool IsBusy() const;
  // The last error reported, or empty.
  std::string lastError() const;

 private:
  struct Settings {
    std::string language = "en-US";
    float pitch = 1.0f;
    float rate = 1.0f;
  };
  void Run();
  bool Initialize();
  void ApplySettings(const Settings& settings);
  void Report(const std::string& error);
  void SpeakNow(const std::string& text);

  std::shared_ptr<Mixer> mixer_;
  int voice_ = -1;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  Settings settings_;
  uint64_t settingsSerial_ = 0;
  bool stop_ = false;
  bool speaking_ = false;
  std::string lastError_;
  std::set<std::string> reported_;
  // Worker-only state.
  int engineRate_ = 0;
  uint64_t appliedSerial_ = ~0ull;
  std::thread worker_;
};

}  // namespace gh
