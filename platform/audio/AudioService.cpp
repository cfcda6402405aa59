/*
 * Runs the shared mixer in one of two ways. With a sound device, SDL's audio thread pulls blocks
 * through DeviceCallback; without one, the main program renders, usually by SyncToFrameClock
 * working out how many frames the clock has moved on. Rendering without a device also feeds the
 * optional WAV recording and advances the microphone by the same number of frames, so all three
 * stay in step.
 */
#include "platform/audio/AudioService.h"

#include <SDL.h>

#include <cassert>
#include <cmath>

#include "platform/audio/WavWriter.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"

namespace gh {
class AudioService::Hooks : public FrameHooks {
 public:
  explicit Hooks(AudioService& service) : service_(service) {}
  // Catches up at this point of the frame, so the sound moves on even when no player makes a call.
  void LayOutAndDraw() override { service_.SyncToFrameClock(); }

 private:
  AudioService& service_;
};

AudioService::AudioService(AudioServiceOptions options)
    : options_(std::move(options)), mixer_(std::make_shared<Mixer>()) {}

Result<std::unique_ptr<AudioService>> AudioService::Start(AudioServiceOptions options) {
  auto service = std::make_unique<AudioService>(std::move(options));
  AudioService& s = *service;
  // A device that cannot be opened is no failure: the service carries on offline, with the
  // recording path cleared so that no file is written in its place.
  if (s.options_.output == AudioOutput::Device && !s.OpenDevice()) {
    s.options_.output = AudioOutput::Offline;
    s.options_.wavPath.clear();
  }
  s.microphone_ = std::make_unique<Microphone>(s.hasDevice());
  if (!s.options_.micFile.empty()) {
    // Unlike a missing device, a microphone file or WAV file that cannot be used makes Start()
    // fail.
    if (Status st = s.microphone_->UseFile(s.options_.micFile); !st.ok()) return st.error();
  }
  if (!s.hasDevice() && !s.options_.wavPath.empty()) {
    auto wav = WavWriter::Create(s.options_.wavPath, Mixer::CHANNELS, Mixer::SAMPLE_RATE);
    if (!wav.ok()) return wav.error();
    s.wav_ = std::move(*wav);
  }
  if (!s.hasDevice() && s.options_.followFrames && Runtime::Exists()) {
    s.hooks_ = std::make_unique<Hooks>(s);
    Runtime::Get().AddFrameHooks(s.hooks_.get());
  }
  return service;
}

// Adds no frame hooks, so sound is rendered only when something calls Render() or
// SyncToFrameClock().
std::unique_ptr<AudioService> AudioService::MakeDefault() {
  AudioServiceOptions options;
  options.output = AudioOutput::Offline;
  auto service = std::make_unique<AudioService>(options);
  service->microphone_ = std::make_unique<Microphone>(false);
  return service;
}

// The order matters: the hooks and the device callback both reach into this object or its mixer,
// so they are stopped before anything they use goes away.
AudioService::~AudioService() {
  if (hooks_ && Runtime::Exists()) Runtime::Get().RemoveFrameHooks(hooks_.get());
  if (sdlDevice_) SDL_CloseAudioDevice(sdlDevice_);  // waits for the callback to return
  microphone_.reset();
  if (sdlAudio_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (Status s = FinishRecording(); !s.ok()) Log::Error(s.message());
}

bool AudioService::OpenDevice() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    Log::Warning(std::string("no sound device (") + SDL_GetError() + "); the app runs silent");
    return false;
  }
  // Set before the device is opened, so that the destructor shuts the subsystem down even if
  // opening fails.
  sdlAudio_ = true;
  SDL_AudioSpec want{};
  want.freq = Mixer::SAMPLE_RATE;
  want.format = AUDIO_F32SYS;
  want.channels = Mixer::CHANNELS;
  want.samples = Mixer::MAX_BLOCK_FRAMES;
  want.callback = DeviceCallback;
  // SDL gets a plain pointer that does not keep the mixer alive, so the device must be closed
  // before the mixer is released.
  want.userdata = mixer_.get();
  SDL_AudioSpec have{};
  const char* name = options_.deviceName.empty() ? nullptr : options_.deviceName.c_str();
  // The final 0 allows no changes to the format. SDL converts to what the hardware needs, so
  // `have` does not have to be examined.
  sdlDevice_ = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
  if (sdlDevice_ == 0) {
    Log::Warning(std::string("no sound device (") + SDL_GetError() + "); the app runs silent");
    return false;
  }
  // SDL opens devices paused; this starts the callbacks.
  SDL_PauseAudioDevice(sdlDevice_, 0);
  return true;
}

// SDL's audio thread.
void AudioService::DeviceCallback(void* user, unsigned char* stream, int len) {
  auto* mixer = static_cast<Mixer*>(user);
  // `len` counts bytes, so 4096 of them are 1024 floats.
  mixer->Render(std::span<float>(reinterpret_cast<float*>(stream),
                                 static_cast<size_t>(len) / sizeof(float)));
}

void AudioService::Render(std::span<float> out) {
  // With a device, the audio thread is the one that renders, and a second caller would take blocks
  // out of its stream.
  assert(!hasDevice());
  mixer_->Render(out);
  if (wav_) {
    if (Status s = wav_->Write(out); !s.ok()) {
      Log::Error(s.message());
      // Dropping the writer after a failed write means one log entry instead of one per block, and
      // the sound goes on.
      wav_.reset();
    }
  }
  microphone_->Advance(out.size() / Mixer::CHANNELS);
}

// Leaves rendered_ alone, so these frames come on top of those the frame clock asks for.
std::vector<float> AudioService::RenderSeconds(double seconds) {
  std::vector<float> out(static_cast<size_t>(std::llround(seconds * Mixer::SAMPLE_RATE)) *
                         Mixer::CHANNELS);
  Render(out);
  return out;
}

void AudioService::SyncToFrameClock() {
  if (hasDevice() || !options_.followFrames || !Runtime::Exists()) return;
  const int64_t now = std::llround(Runtime::Get().clock().time() * Mixer::SAMPLE_RATE);
  // The clock starts where it is found; a clock that went back is a new Runtime's.
  if (!clockKnown_ || now + clockOffset_ < static_cast<int64_t>(rendered_)) {
    // With 5000 frames rendered and the clock at 200, the offset is 4800 and nothing is due. When
    // the clock reaches 1000 the target is 5800, so 800 frames are rendered.
    clockOffset_ = static_cast<int64_t>(rendered_) - now;
    clockKnown_ = true;
  }
  const int64_t target = now + clockOffset_;
  scratch_.resize(Mixer::MAX_BLOCK_FRAMES * Mixer::CHANNELS);
  // Works in blocks that fit scratch_. A second call in the same frame finds the target already
  // reached and renders nothing.
  while (static_cast<int64_t>(rendered_) < target) {
    const size_t frames = static_cast<size_t>(
        std::min<int64_t>(Mixer::MAX_BLOCK_FRAMES, target - static_cast<int64_t>(rendered_)));
    Render(std::span<float>(scratch_.data(), frames * Mixer::CHANNELS));
    rendered_ += frames;
  }
}

Status AudioService::FinishRecording() {
  if (!wav_) return Ok();
  Status s = wav_->Close();
  // The writer is dropped even if closing failed, so a second call returns Ok and later rendering
  // is not recorded.
  wav_.reset();
  return s;
}

}  // namespace gh
