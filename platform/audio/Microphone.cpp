#include "platform/audio/Microphone.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>

#include "platform/audio/AudioDecoder.h"
#include "platform/audio/Mixer.h"
#include "platform/core/Log.h"

namespace gh {

struct Microphone::Capture {
  std::string device;
  std::shared_ptr<AudioClip> clip;
  bool loop = true;
  int rate = 44100;
  // A file capture: the file at the capture rate, the next sample of it, and the clock.
  std::vector<float> source;
  size_t sourceAt = 0;
  uint64_t fed = 0;            // capture frames written so far
  uint64_t outputFrames = 0;   // output frames heard so far (without a device)
  std::chrono::steady_clock::time_point started;
  // A system capture.
  SDL_AudioDeviceID sdlDevice = 0;
};

namespace {

constexpr const char* FILE_PREFIX = "file:";

}  // namespace

// SDL's capture thread: the capture's clip and loop flag stay fixed while the device is open.
void Microphone::SdlCaptureCallback(void* user, unsigned char* stream, int len) {
  auto* capture = static_cast<Capture*>(user);
  capture->clip->WriteCapture(std::span<const float>(reinterpret_cast<const float*>(stream),
                                                     static_cast<size_t>(len) / sizeof(float)),
                              capture->loop);
}

Microphone::Microphone(bool realTime) : realTime_(realTime) {}

Microphone::~Microphone() {
  {
    std::lock_guard lock(mutex_);
    stopFeeder_ = true;
  }
  if (feeder_.joinable()) feeder_.join();
  for (auto& c : captures_) {
    if (c->sdlDevice) SDL_CloseAudioDevice(c->sdlDevice);
  }
  if (sdlAudio_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::vector<std::string> Microphone::Devices() {
  if (!fileDevice_.empty()) return {fileDevice_};
  if (!sdlAudio_) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      Log::Warning(std::string("no sound input: ") + SDL_GetError());
      return {};
    }
    sdlAudio_ = true;
  }
  std::vector<std::string> names;
  const int count = SDL_GetNumAudioDevices(1);
  for (int i = 0; i < count; ++i) {
    if (const char* name = SDL_GetAudioDeviceName(i, 1)) names.emplace_back(name);
  }
  return names;
}

Status Microphone::UseFile(const std::filesystem::path& path) {
  auto probe = AudioDecoder::DecodeFile(path, Mixer::SAMPLE_RATE, true);
  if (!probe.ok()) return Error{"the microphone file is not usable: " + probe.message()};
  UseSystemDevices();
  file_ = path;
  fileDevice_ = FILE_PREFIX + path.filename().string();
  return Ok();
}

void Microphone::UseSystemDevices() {
  if (!fileDevice_.empty()) End(fileDevice_);
  file_.clear();
  fileDevice_.clear();
}

Microphone::Capture* Microphone::Find(std::string_view device) const {
  for (auto& c : captures_) {
    if (c->device == device) return c.get();
  }
  return nullptr;
}

Result<ClipHandle> Microphone::Start(std::string_view device, bool loop, int seconds, int rate) {
  const std::string label = "microphone \"" + std::string(device) + "\"";
  if (seconds < 1 || seconds > 3600) return Error{label + ": capture length must be 1..3600 seconds"};
  if (rate < AudioClip::MIN_RATE || rate > AudioClip::MAX_RATE) {
    return Error{label + ": rate " + std::to_string(rate) + " is not a usable sample rate"};
  }
  if (permission_ && !permission_()) return Error{label + ": the microphone permission is not granted"};
  const std::vector<std::string> devices = Devices();
  if (std::find(devices.begin(), devices.end(), device) == devices.end()) {
    return Error{label + ": no such capture device" + (devices.empty() ? " (there are none)" : "")};
  }
  {
    std::lock_guard lock(mutex_);
    if (Find(device)) return Error{label + " is already capturing"};
  }

  auto capture = std::make_unique<Capture>();
  capture->device = std::string(device);
  capture->loop = loop;
  capture->rate = rate;
  capture->clip = AudioClip::MakeCapture("Microphone", static_cast<size_t>(seconds) * rate, rate);

  if (device == fileDevice_) {
    auto samples = AudioDecoder::DecodeFile(file_, rate, true);
    if (!samples.ok()) return Error{"cannot capture from " + label + ": " + samples.message()};
    capture->source = std::move((*samples)[0]);
    capture->started = std::chrono::steady_clock::now();
  } else {
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = SdlCaptureCallback;
    want.userdata = capture.get();
    SDL_AudioSpec have{};
    capture->sdlDevice = SDL_OpenAudioDevice(capture->device.c_str(), 1, &want, &have, 0);
    if (capture->sdlDevice == 0) return Error{"cannot open " + label + ": " + SDL_GetError()};
    SDL_PauseAudioDevice(capture->sdlDevice, 0);
  }

  ClipHandle clip = capture->clip;
  {
    std::lock_guard lock(mutex_);
    captures_.push_back(std::move(capture));
    if (realTime_ && !feeder_.joinable() && !captures_.back()->source.empty()) {
      feeder_ = std::thread([this] { FeederLoop(); });
    }
  }
  return clip;
}

void Microphone::End(std::string_view device) {
  std::unique_ptr<Capture> ended;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(captures_.begin(), captures_.end(),
                           [&](const auto& c) { return c->device == device; });
    if (it == captures_.end()) return;
    ended = std::move(*it);
    captures_.erase(it);
  }
  if (ended->sdlDevice) SDL_CloseAudioDevice(ended->sdlDevice);  // waits for its callback
}

bool Microphone::IsRecording(std::string_view device) const {
  std::lock_guard lock(mutex_);
  return Find(device) != nullptr;
}

int64_t Microphone::Position(std::string_view device) const {
  std::lock_guard lock(mutex_);
  const Capture* c = Find(device);
  if (!c) return 0;
  const uint64_t written = c->clip->captureWritten();
  const uint64_t frames = c->clip->frames();
  if (!c->loop && written >= frames) return static_cast<int64_t>(frames);
  return static_cast<int64_t>(written % frames);
}

void Microphone::FeedFile(Capture& c, uint64_t targetFrames) {
  float chunk[256];
  while (c.fed < targetFrames) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(256, targetFrames - c.fed));
    for (size_t i = 0; i < n; ++i) {
      chunk[i] = c.source[c.sourceAt];
      if (++c.sourceAt == c.source.size()) c.sourceAt = 0;
    }
    c.clip->WriteCapture(std::span<const float>(chunk, n), c.loop);
    c.fed += n;
  }
}

void Microphone::Advance(uint64_t outputFrames) {
  if (realTime_) return;
  std::lock_guard lock(mutex_);
  for (auto& c : captures_) {
    if (c->source.empty()) continue;
    c->outputFrames += outputFrames;
    FeedFile(*c, c->outputFrames * static_cast<uint64_t>(c->rate) / Mixer::SAMPLE_RATE);
  }
}

void Microphone::FeederLoop() {
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (stopFeeder_) return;
      const auto now = std::chrono::steady_clock::now();
      for (auto& c : captures_) {
        if (c->source.empty()) continue;
        const double seconds = std::chrono::duration<double>(now - c->started).count();
        FeedFile(*c, static_cast<uint64_t>(seconds * c->rate));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace gh
