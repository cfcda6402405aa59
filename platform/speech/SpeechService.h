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
#include <memory>
#include <set>
#include <string>

#include "platform/core/ThreadSafety.h"
#include "platform/core/WorkQueue.h"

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

  // The service the runtime's services make on first use: it speaks through the mixer of the
  // runtime's AudioService. Main thread.
  static std::unique_ptr<SpeechService> MakeDefault();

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
  // Worker thread.
  bool Initialize();
  void ApplySettings(const Settings& settings);
  void SpeakNow(const std::string& text) GH_EXCLUDES(mutex_);
  // Any thread.
  void Report(const std::string& error) GH_EXCLUDES(mutex_);

  std::shared_ptr<Mixer> mixer_;
  int voice_ = -1;
  mutable Mutex mutex_;
  Settings settings_ GH_GUARDED_BY(mutex_);
  uint64_t settingsSerial_ GH_GUARDED_BY(mutex_) = 0;
  std::string lastError_ GH_GUARDED_BY(mutex_);
  std::set<std::string> reported_ GH_GUARDED_BY(mutex_);
  std::atomic<size_t> texts_{0};  // asked for and not yet spoken out
  // Worker-only state.
  bool ready_ = false;
  int engineRate_ = 0;
  uint64_t appliedSerial_ = ~0ull;
  // The texts, one at a time; the one being spoken is cut short and the rest dropped on stop.
  WorkQueue worker_{1, WorkQueue::AtStop::Discard};
};

}  // namespace gh
