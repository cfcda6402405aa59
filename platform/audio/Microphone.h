// Microphone: capture from the sound input devices into looping capture clips.
//
// Start() begins capturing on a device into a new mono capture clip of `seconds` at `rate`
// samples per second; the capture writes from the clip's start on and, when looping, wraps to
// the start at its end. The clip can be read back at any offset with AudioClip::GetData() while
// the capture writes it. End() stops the capture; the clip keeps what was written.
//
// One capture runs per device, shared by everyone who holds it: Start() holds it for its clip
// (one Start() per device at a time), and OpenReader() adds a reader with a clip and read
// position of its own (see MicrophoneReader), for as many readers as want one. The device is
// opened at the rate of the first holder; a holder at another rate gets the capture resampled to
// its own. The capture runs while anyone holds it: End() lets go of Start()'s hold, a reader lets
// go when it is destroyed.
//
// UseFile() makes a sound file the only capture device (for headless runs and tests): a capture
// on it "hears" the file from its start, over and over, at the pace of the audio clock: in real
// time when the app has a sound device, and exactly as fast as the output is rendered when it has
// none, so headless runs are repeatable.
//
// Capturing needs the microphone permission: SetPermissionCheck() installs the question asked
// before each Start(); without one, permission counts as granted.
//
// Main thread only, except where said otherwise. Owned by the AudioService.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/core/Result.h"
#include "platform/core/ThreadSafety.h"

namespace gh {

class MicrophoneReader;

class Microphone {
 public:
  // `realTime`: file captures advance with the wall clock (a sound device is running) instead
  // of with Advance().
  explicit Microphone(bool realTime);
  ~Microphone();
  Microphone(const Microphone&) = delete;
  Microphone& operator=(const Microphone&) = delete;

  // The capture devices' names, in the system's order; with a file in use, only the file's
  // device ("file:" and the file name). No device: an empty list.
  std::vector<std::string> Devices();

  // Makes `path` the only capture device. Fails, naming the file, when it cannot be decoded;
  // the devices in use are then unchanged.
  Status UseFile(const std::filesystem::path& path);
  // Back to the system's devices (captures on the file end).
  void UseSystemDevices();

  // Starts a capture on `device` (an entry of Devices()) into a new capture clip of
  // seconds * rate frames. Fails with a clear reason (no such device, already capturing on it,
  // permission refused, seconds not in 1..3600, rate not valid, the device refused to open).
  Result<ClipHandle> Start(std::string_view device, bool loop, int seconds, int rate);
  // Lets go of Start()'s hold on `device` (the capture ends unless a reader holds it); nothing
  // happens when Start() holds none.
  void End(std::string_view device);
  // Whether Start() holds a capture on `device`.
  bool IsRecording(std::string_view device) const;
  // Start()'s write position in its clip, in frames (0 when not recording).
  int64_t Position(std::string_view device) const;

  // A reader of the capture on `device` at `rate`, keeping up to `seconds` of sound that it has
  // not read yet. Fails as Start() does, except that any number of readers may share a device.
  // The reader must be destroyed before the Microphone.
  Result<std::unique_ptr<MicrophoneReader>> OpenReader(std::string_view device, int seconds,
                                                       int rate);

  void SetPermissionCheck(std::function<bool()> granted) { permission_ = std::move(granted); }
  // The answer of the permission check (true without one).
  bool Allowed() const { return !permission_ || permission_(); }

  // Without a sound device: the output clock moved on by `outputFrames` frames at the mixer's
  // rate; file captures hear that much more of their file. Called by the AudioService from the
  // thread that renders.
  void Advance(uint64_t outputFrames);

 private:
  friend class MicrophoneReader;
  struct Holder;
  struct Capture;
  static void SdlCaptureCallback(void* user, unsigned char* stream, int len);
  static void Deliver(Capture& capture, std::span<const float> samples);
  void FeedFile(Capture& capture, uint64_t targetFrames) GH_REQUIRES(mutex_);
  void FeederLoop() GH_EXCLUDES(mutex_);
  Capture* Find(std::string_view device) const GH_REQUIRES(mutex_);
  Status CheckStart(std::string_view device, int seconds, int rate);
  // Adds a holder to the capture on `device`, opening the capture when there is none.
  Result<ClipHandle> Hold(std::string_view device, bool loop, int seconds, int rate, bool start,
                          uint64_t* holderId) GH_EXCLUDES(mutex_);
  void Release(std::string_view device, uint64_t holderId) GH_EXCLUDES(mutex_);

  const bool realTime_;
  std::function<bool()> permission_;
  std::filesystem::path file_;
  std::string fileDevice_;
  bool sdlAudio_ = false;
  // Guards captures_ against the real-time file feeder.
  mutable Mutex mutex_;
  std::vector<std::unique_ptr<Capture>> captures_ GH_GUARDED_BY(mutex_);
  std::thread feeder_;
  bool stopFeeder_ GH_GUARDED_BY(mutex_) = false;
  uint64_t nextHolder_ = 1;
};

}  // namespace gh
