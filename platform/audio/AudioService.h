// AudioService: the app's sound: the mixer, where its output goes, the clip library and the
// microphone.
//
// The program starts one with the output it wants:
//   - a sound device (AudioOutput::Device): SDL's audio output pulls the mixer in real time,
//     float, 48 kHz stereo, blocks of at most 512 frames; if no device can be opened the service
//     falls back to rendering without one (and says so in the log);
//   - no device (AudioOutput::Offline): nothing plays; the mixer is rendered on demand, either by
//     Render() or, with followFrames, by the Runtime's frames: each frame renders exactly the
//     frame time's worth of samples (on the fixed step of headless runs this is repeatable), and
//     the output is also written to `wavPath` when one is given.
// `micFile` makes that sound file the only microphone (see Microphone::UseFile()).
//
// The runtime's services hold the one the app uses: the program adds the one it started, and
// when none was added a device-less one that follows the frame clock (without a file) is made on
// first use, so behaviours and tests always find a working, silent sound side. Main thread only,
// except sharedMixer() users (see Mixer).
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/ClipLibrary.h"
#include "platform/audio/Microphone.h"
#include "platform/audio/Mixer.h"
#include "platform/core/Result.h"

namespace gh {

class WavWriter;

enum class AudioOutput { Device, Offline };

struct AudioServiceOptions {
  AudioOutput output = AudioOutput::Offline;
  // Offline: render as the Runtime's frame clock moves (registers frame hooks with the Runtime
  // that exists at Start()). Without it, only Render() renders.
  bool followFrames = true;
  // Offline: also write everything rendered to this WAV file (32-bit float, 48 kHz stereo).
  std::filesystem::path wavPath;
  // When set, this sound file is the only capture device.
  std::filesystem::path micFile;
  // Device: the output device by name; empty for the system's default.
  std::string deviceName;
};

class AudioService {
 public:
  // Starts a service, for the caller to add to the runtime's services (where it replaces a
  // default one). Fails when the WAV file cannot be created or the microphone file cannot be
  // decoded; a missing sound device is not a failure.
  static Result<std::unique_ptr<AudioService>> Start(AudioServiceOptions options);
  // The service the runtime's services make when none was added: silent, no device.
  static std::unique_ptr<AudioService> MakeDefault();
  ~AudioService();
  AudioService(const AudioService&) = delete;
  AudioService& operator=(const AudioService&) = delete;

  bool hasDevice() const { return sdlDevice_ != 0; }
  Mixer& mixer() { return *mixer_; }
  const std::shared_ptr<Mixer>& sharedMixer() const { return mixer_; }
  ClipLibrary& clips() { return clips_; }
  Microphone& microphone() { return *microphone_; }

  // The global output volume, 0..1 (clamped), 1 by default.
  void SetOutputVolume(float volume) { mixer_->SetOutputVolume(volume); }
  float outputVolume() const { return mixer_->outputVolume(); }

  // Without a device: renders out.size() / 2 frames now (interleaved stereo), also into the WAV
  // file when there is one, and moves file microphones on by as much. Asserts there is no
  // device (which renders by itself).
  void Render(std::span<float> out);
  std::vector<float> RenderSeconds(double seconds);

  // Without a device, following frames: renders up to the current frame time. Runs at each
  // frame; audio players also call it before they change or read their state, so what they
  // report matches the frame time. Does nothing otherwise.
  void SyncToFrameClock();

  // Finishes the WAV file (also done by the destructor). Reports a write failure.
  Status FinishRecording();

  explicit AudioService(AudioServiceOptions options);

 private:
  class Hooks;
  static void DeviceCallback(void* user, unsigned char* stream, int len);
  bool OpenDevice();

  AudioServiceOptions options_;
  std::shared_ptr<Mixer> mixer_;
  ClipLibrary clips_;
  std::unique_ptr<Microphone> microphone_;
  std::unique_ptr<WavWriter> wav_;
  std::unique_ptr<Hooks> hooks_;
  uint32_t sdlDevice_ = 0;
  bool sdlAudio_ = false;
  // Following the frame clock: output frames rendered so far and where the clock started.
  uint64_t rendered_ = 0;
  int64_t clockOffset_ = 0;
  bool clockKnown_ = false;
  std::vector<float> scratch_;
};

}  // namespace gh
