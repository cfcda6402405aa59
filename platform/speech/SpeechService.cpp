/*
 * Texts pass from the calling thread to a single worker, which synthesizes each into a sample
 * buffer, wraps it as a clip and waits for it to play out before taking the next. Starting the
 * engine is the first task posted, so ready_ is set before a text reads it. Settings carry a
 * serial number that tells the worker when the engine needs them again. Where both locks are held,
 * the engine lock is taken first and mutex_ inside it; the reverse order could deadlock.
 */
#include "platform/speech/SpeechService.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioService.h"
#include "platform/audio/Mixer.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"

namespace gh {
namespace {

// The speech engine is one per process: every use of it goes through this lock, it is started
// by the first service and stays loaded until the process ends (its shutdown call can hang in
// the synchronous mode used here), and its voice settings belong to the service that set them
// last.
Mutex engineMutex;
// Set before the first start is attempted, so a failed start is not repeated: later services find
// the stored rate not positive and report the failure themselves.
bool engineTried GH_GUARDED_BY(engineMutex) = false;
int engineRate GH_GUARDED_BY(engineMutex) = 0;
// Used only for comparison. The destructor clears it, so a later service created at the same
// address is not mistaken for the one that set the voice.
const void* engineConfiguredBy GH_GUARDED_BY(engineMutex) = nullptr;

// The engine calls this with successive blocks of samples while espeak_Synth runs, and with a null
// wav at the end. Dividing by 32768 maps 16-bit samples to -1 up to just below 1, so 16384 becomes
// 0.5.
int CollectSamples(short* wav, int count, espeak_EVENT* events) {
  if (!wav || count <= 0 || !events) return 0;
  auto* out = static_cast<std::vector<float>*>(events->user_data);
  if (!out) return 0;
  for (int i = 0; i < count; ++i) out->push_back(wav[i] / 32768.0f);
  return 0;  // go on
}

// "en-US" -> "en-us", as the engine names its voices.
std::string VoiceName(const std::string& code) {
  std::string name = code;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return c == '_' ? '-' : std::tolower(c); });
  return name;
}

}  // namespace

SpeechService::SpeechService(std::shared_ptr<Mixer> mixer) : mixer_(std::move(mixer)) {
  voice_ = mixer_->AcquireVoice();
  if (voice_ == Mixer::NO_VOICE) Report("speech is silent: the mixer has no voice left");
  worker_.Post([this] { ready_ = Initialize(); });
}

SpeechService::~SpeechService() {
  // The worker has to stop before the rest, because its tasks use ready_, the engine and the mixer
  // voice given up below.
  worker_.Stop();
  if (ready_) {
    MutexLock engine(engineMutex);
    if (engineConfiguredBy == this) engineConfiguredBy = nullptr;
  }
  if (voice_ != Mixer::NO_VOICE) mixer_->ReleaseVoice(voice_);
}

std::unique_ptr<SpeechService> SpeechService::MakeDefault() {
  return std::make_unique<SpeechService>(
      Runtime::Get().services().Get<AudioService>().sharedMixer());
}

void SpeechService::Configure(std::string languageCode, float pitch, float rate) {
  {
    MutexLock lock(mutex_);
    settings_.language = std::move(languageCode);
    // A NaN would pass through the clamp in ApplySettings into an integer conversion, so factors
    // that are not finite become 1.
    settings_.pitch = std::isfinite(pitch) ? pitch : 1.0f;
    settings_.rate = std::isfinite(rate) ? rate : 1.0f;
    ++settingsSerial_;
  }
}

void SpeechService::Speak(std::string text) {
  if (text.empty()) return;
  if (text.size() > MAX_TEXT_BYTES) {
    // The cut moves back over continuation bytes to the start of a character: one occupying bytes
    // 3999 to 4001 is left out whole.
    size_t cut = MAX_TEXT_BYTES;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // UTF-8
    text.resize(cut);
  }
  // Counted before posting, so a waiting text already reads as busy and the worker cannot
  // decrement the count first and wrap it.
  ++texts_;
  worker_.Post([this, text = std::move(text)] {
    if (ready_) SpeakNow(text);
    --texts_;
  });
}

bool SpeechService::IsBusy() const { return texts_ > 0; }

std::string SpeechService::lastError() const {
  MutexLock lock(mutex_);
  return lastError_;
}

void SpeechService::Report(const std::string& error) {
  {
    MutexLock lock(mutex_);
    lastError_ = error;
    if (!reported_.insert(error).second) return;
  }
  Log::Error(error);
}

bool SpeechService::Initialize() {
  MutexLock engine(engineMutex);
  if (!engineTried) {
    engineTried = true;
    // With this flag missing speech data comes back as an error instead of ending the process. On
    // success the result is the sample rate in Hz, which the clips need.
    engineRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 200, nullptr,
                                   espeakINITIALIZE_DONT_EXIT);
    if (engineRate > 0) espeak_SetSynthCallback(CollectSamples);
  }
  if (engineRate <= 0) {
    Report("speech is off: the speech data (espeak-ng-data) cannot be loaded");
    return false;
  }
  engineRate_ = engineRate;
  return true;
}

// Worker thread, engine lock held.
void SpeechService::ApplySettings(const Settings& s) {
  const std::string name = VoiceName(s.language);
  if (espeak_SetVoiceByName(name.c_str()) != EE_OK) {
    espeak_VOICE wanted{};
    wanted.languages = name.c_str();
    if (espeak_SetVoiceByProperties(&wanted) != EE_OK) {
      Report("no speech voice for the language \"" + s.language + "\"; the previous voice speaks");
    }
  }
  // The engine's normal pitch is 50 on a scale of 0 to 100, so a factor of 1.5 gives 75 and
  // factors of 2 or more give 100.
  const int pitch = static_cast<int>(std::lround(std::clamp(50.0f * s.pitch, 0.0f, 100.0f)));
  const int rate = static_cast<int>(std::lround(std::clamp(
      espeakRATE_NORMAL * s.rate, float(espeakRATE_MINIMUM), float(espeakRATE_MAXIMUM))));
  espeak_SetParameter(espeakPITCH, pitch, 0);
  espeak_SetParameter(espeakRATE, rate, 0);
}

void SpeechService::SpeakNow(const std::string& text) {
  std::vector<float> samples;
  {
    MutexLock engine(engineMutex);
    Settings settings;
    uint64_t serial;
    {
      MutexLock lock(mutex_);
      settings = settings_;
      serial = settingsSerial_;
    }
    // An unchanged serial is not enough, since another service may have set the engine's voice in
    // between. The initial serial is the largest value, so it differs from the first one.
    if (serial != appliedSerial_ || engineConfiguredBy != this) {
      ApplySettings(settings);
      appliedSerial_ = serial;
      engineConfiguredBy = this;
    }
    const espeak_ERROR rc = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                         espeakCHARS_UTF8, nullptr, &samples);
    if (rc != EE_OK) {
      Report("speech could not be synthesized");
      return;
    }
  }
  // The engine lock is released by now, so another service can synthesize while this clip plays.
  if (samples.empty() || voice_ == Mixer::NO_VOICE) return;
  auto clip = AudioClip::FromSamples("Speech", samples, 1, engineRate_);
  if (!clip.ok()) {
    Report(clip.message());
    return;
  }
  mixer_->SetClip(voice_, *clip);
  mixer_->Play(voice_);
  // Its turn ends when the clip has played out (or the service stops).
  while (mixer_->IsPlaying(voice_)) {
    if (!worker_.Pause(std::chrono::milliseconds(2))) {
      mixer_->Stop(voice_);
      return;
    }
  }
}

}  // namespace gh
