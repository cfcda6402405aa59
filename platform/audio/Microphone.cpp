/*
 * Captures mono sound from SDL devices or from one looped file and copies each block into every
 * holder's own clip, resampled when the rates differ. Start() and OpenReader() go through Hold(),
 * which joins a running capture or opens one; End() and a reader's destructor go through
 * Release(), which closes the capture with its last holder. Blocks reach Deliver() from SDL's
 * callback thread or from FeedFile(), which Advance() or the feeder thread drives. mutex_ guards
 * the capture list, and SDL's device lock keeps a holder list still during a callback.
 */
#include "platform/audio/Microphone.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>

#include "platform/audio/AudioDecoder.h"
#include "platform/audio/MicrophoneReader.h"
#include "platform/audio/Mixer.h"
#include "platform/core/Log.h"

namespace gh {

// One holder of a capture: its clip, written at its own rate.
struct Microphone::Holder {
  uint64_t id = 0;
  bool start = false;  // Start()'s hold (else a reader's)
  bool loop = true;
  std::shared_ptr<AudioClip> clip;
  // Resampling from the capture's rate: the next output's place in the input, counted from the
  // sample before the current block (`previous`), and the step per output sample.
  double step = 1.0;
  // 1.0 is the first sample of the next block, so a new holder starts on real input and not on the
  // zero in `previous`.
  double at = 1.0;
  float previous = 0.0f;

  // Interpolates linearly and carries its place across blocks. A 48000 Hz capture into a 24000 Hz
  // clip has step 2: a block of 4 writes in[0] and in[2], and `at` goes from 5 back to 1.
  void Take(std::span<const float> in) {
    if (step == 1.0) {
      clip->WriteCapture(in, loop);
      return;
    }
    float out[256];
    size_t n = 0;
    const double size = static_cast<double>(in.size());
    while (at <= size) {
      const auto i = static_cast<size_t>(at);  // 0 is `previous`, k is in[k - 1]
      const double frac = at - static_cast<double>(i);
      const float a = i == 0 ? previous : in[i - 1];
      // There is no next sample when `at` equals the block size, but `frac` is 0 there, so using
      // `a` changes nothing.
      const float b = i < in.size() ? in[i] : a;
      out[n++] = a + static_cast<float>(frac) * (b - a);
      if (n == std::size(out)) {
        clip->WriteCapture(std::span<const float>(out, n), loop);
        n = 0;
      }
      at += step;
    }
    if (n) clip->WriteCapture(std::span<const float>(out, n), loop);
    // With step 0.5 and a block of 2, `at` ends at 2.5 and becomes 0.5, so the next block begins
    // halfway between this block's last sample and its own first.
    at -= size;
    if (!in.empty()) previous = in.back();
  }
};

// One capture on one device, shared by its holders. Holders change under the Microphone's mutex
// and, for a system device, with SDL's device lock held, so the capture thread sees a steady list.
struct Microphone::Capture {
  std::string device;
  int rate = 44100;
  std::vector<std::unique_ptr<Holder>> holders;
  // A file capture: the file at the capture rate, the next sample of it, and the clock.
  std::vector<float> source;
  size_t sourceAt = 0;
  uint64_t fed = 0;            // capture frames written so far
  uint64_t outputFrames = 0;   // output frames heard so far (without a device)
  std::chrono::steady_clock::time_point started;
  // A system capture.
  SDL_AudioDeviceID sdlDevice = 0;

  // Null when only readers hold the capture. Hold() admits one such holder at a time, so the first
  // match is the only one.
  Holder* StartHolder() const {
    for (auto& h : holders) {
      if (h->start) return h.get();
    }
    return nullptr;
  }
};

namespace {

constexpr const char* FILE_PREFIX = "file:";

}  // namespace

void Microphone::Deliver(Capture& capture, std::span<const float> samples) {
  for (auto& h : capture.holders) h->Take(samples);
}

// SDL's capture thread: the holders stay fixed while it runs (see Capture).
void Microphone::SdlCaptureCallback(void* user, unsigned char* stream, int len) {
  // SDL gives `len` in bytes and the device is opened as mono float, so 2048 bytes are 512
  // samples.
  auto* capture = static_cast<Capture*>(user);
  Deliver(*capture, std::span<const float>(reinterpret_cast<const float*>(stream),
                                           static_cast<size_t>(len) / sizeof(float)));
}

Microphone::Microphone(bool realTime) : realTime_(realTime) {}

Microphone::~Microphone() {
  {
    // The lock must be dropped before join(), because the feeder takes it to see stopFeeder_.
    // After the join nothing else walks captures_, so the loop below needs no lock.
    MutexLock lock(mutex_);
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
  // This decode is only a test and its samples are dropped; Hold() decodes the file again at the
  // capture's own rate.
  auto probe = AudioDecoder::DecodeFile(path, Mixer::SAMPLE_RATE, true);
  if (!probe.ok()) return Error{"the microphone file is not usable: " + probe.message()};
  UseSystemDevices();
  file_ = path;
  fileDevice_ = FILE_PREFIX + path.filename().string();
  return Ok();
}

void Microphone::UseSystemDevices() {
  // End() finds the capture by name, so it has to run before the name is cleared.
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

Status Microphone::CheckStart(std::string_view device, int seconds, int rate) {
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
  return Ok();
}

Result<ClipHandle> Microphone::Start(std::string_view device, bool loop, int seconds, int rate) {
  // The id is not kept, since End() finds this hold by its `start` flag.
  uint64_t id = 0;
  return Hold(device, loop, seconds, rate, true, &id);
}

Result<std::unique_ptr<MicrophoneReader>> Microphone::OpenReader(std::string_view device,
                                                                  int seconds, int rate) {
  uint64_t id = 0;
  // The reader keeps the id, because many readers may share a device and Release() must remove the
  // right one.
  auto clip = Hold(device, true, seconds, rate, false, &id);
  if (!clip.ok()) return clip.error();
  return std::make_unique<MicrophoneReader>(*this, std::string(device), *clip, id);
}

Result<ClipHandle> Microphone::Hold(std::string_view device, bool loop, int seconds, int rate,
                                    bool start, uint64_t* holderId) {
  const std::string label = "microphone \"" + std::string(device) + "\"";
  if (Status st = CheckStart(device, seconds, rate); !st.ok()) return st.error();

  auto holder = std::make_unique<Holder>();
  holder->id = nextHolder_++;
  holder->start = start;
  holder->loop = loop;
  holder->clip = AudioClip::MakeCapture("Microphone", static_cast<size_t>(seconds) * rate, rate);
  ClipHandle clip = holder->clip;
  *holderId = holder->id;

  {
    MutexLock lock(mutex_);
    if (Capture* running = Find(device)) {
      if (start && running->StartHolder()) return Error{label + " is already capturing"};
      // Input samples per output sample: a 48000 Hz capture with a 16000 Hz holder gives 3.
      holder->step = static_cast<double>(running->rate) / rate;
      // SDL's callback walks the holders without taking mutex_, so only the device lock stops
      // push_back from moving the list under it.
      if (running->sdlDevice) SDL_LockAudioDevice(running->sdlDevice);
      running->holders.push_back(std::move(holder));
      if (running->sdlDevice) SDL_UnlockAudioDevice(running->sdlDevice);
      return clip;
    }
  }

  auto capture = std::make_unique<Capture>();
  capture->device = std::string(device);
  // The first holder sets the capture's rate, so its own step stays 1 and it is written without
  // resampling.
  capture->rate = rate;
  capture->holders.push_back(std::move(holder));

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
    // The capture lives on the heap, so this pointer stays good when its unique_ptr moves into
    // captures_.
    want.userdata = capture.get();
    SDL_AudioSpec have{};
    // The last 0 allows no change of format, so SDL converts to what was asked and `have` need not
    // be read.
    capture->sdlDevice = SDL_OpenAudioDevice(capture->device.c_str(), 1, &want, &have, 0);
    if (capture->sdlDevice == 0) return Error{"cannot open " + label + ": " + SDL_GetError()};
    SDL_PauseAudioDevice(capture->sdlDevice, 0);
  }

  MutexLock lock(mutex_);
  captures_.push_back(std::move(capture));
  // One feeder serves all file captures and, once started, runs until the destructor.
  if (realTime_ && !feeder_.joinable() && !captures_.back()->source.empty()) {
    feeder_ = std::thread([this] { FeederLoop(); });
  }
  return clip;
}

void Microphone::End(std::string_view device) {
  uint64_t id = 0;
  {
    MutexLock lock(mutex_);
    const Capture* c = Find(device);
    const Holder* h = c ? c->StartHolder() : nullptr;
    if (!h) return;
    id = h->id;
  }
  Release(device, id);
}

void Microphone::Release(std::string_view device, uint64_t holderId) {
  std::unique_ptr<Capture> ended;
  {
    MutexLock lock(mutex_);
    auto it = std::find_if(captures_.begin(), captures_.end(),
                           [&](const auto& c) { return c->device == device; });
    if (it == captures_.end()) return;
    Capture& c = **it;
    auto h = std::find_if(c.holders.begin(), c.holders.end(),
                          [&](const auto& x) { return x->id == holderId; });
    if (h == c.holders.end()) return;
    if (c.holders.size() > 1) {
      if (c.sdlDevice) SDL_LockAudioDevice(c.sdlDevice);
      c.holders.erase(h);
      if (c.sdlDevice) SDL_UnlockAudioDevice(c.sdlDevice);
      return;
    }
    // The capture leaves the list under the lock but is closed after it, so the feeder no longer
    // sees it and is not held up by the close. Its memory goes only when `ended` does, after the
    // callback has finished.
    ended = std::move(*it);
    captures_.erase(it);
  }
  if (ended->sdlDevice) SDL_CloseAudioDevice(ended->sdlDevice);  // waits for its callback
}

bool Microphone::IsRecording(std::string_view device) const {
  MutexLock lock(mutex_);
  const Capture* c = Find(device);
  return c && c->StartHolder();
}

int64_t Microphone::Position(std::string_view device) const {
  MutexLock lock(mutex_);
  const Capture* c = Find(device);
  const Holder* h = c ? c->StartHolder() : nullptr;
  if (!h) return 0;
  const uint64_t written = h->clip->captureWritten();
  const uint64_t frames = h->clip->frames();
  // With 1000 frames, a looping clip with 2300 written is at 300, while a full one that does not
  // loop reports 1000 rather than wrapping to 0.
  if (!h->loop && written >= frames) return static_cast<int64_t>(frames);
  return static_cast<int64_t>(written % frames);
}

// `targetFrames` is the total since the capture began, not an amount to add, so repeating a target
// writes nothing. The source must not be empty; both callers check that.
void Microphone::FeedFile(Capture& c, uint64_t targetFrames) {
  float chunk[256];
  while (c.fed < targetFrames) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(256, targetFrames - c.fed));
    for (size_t i = 0; i < n; ++i) {
      chunk[i] = c.source[c.sourceAt];
      if (++c.sourceAt == c.source.size()) c.sourceAt = 0;
    }
    Deliver(c, std::span<const float>(chunk, n));
    c.fed += n;
  }
}

void Microphone::Advance(uint64_t outputFrames) {
  if (realTime_) return;
  MutexLock lock(mutex_);
  for (auto& c : captures_) {
    if (c->source.empty()) continue;
    c->outputFrames += outputFrames;
    // Scaling the running total keeps rounding from piling up: at 44100 Hz, three steps of 100
    // output frames give targets 91, 183 and 275, where adding 91 each time would reach only 273.
    FeedFile(*c, c->outputFrames * static_cast<uint64_t>(c->rate) / Mixer::SAMPLE_RATE);
  }
}

void Microphone::FeederLoop() {
  while (true) {
    {
      MutexLock lock(mutex_);
      if (stopFeeder_) return;
      const auto now = std::chrono::steady_clock::now();
      for (auto& c : captures_) {
        if (c->source.empty()) continue;
        // Time is measured from the start and not summed from sleeps, so a late wake catches up:
        // after half a second at 44100 Hz the target is 22050 frames.
        const double seconds = std::chrono::duration<double>(now - c->started).count();
        FeedFile(*c, static_cast<uint64_t>(seconds * c->rate));
      }
    }
    // Sleeping outside the locked block lets the main thread reach the captures between rounds.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace gh
