// Helpers for the sound tests: test signals, measurements on rendered audio, sound files made
// by the tests themselves, and a fixture with a runtime, a live scene and a device-less audio
// service rendered on demand.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioService.h"
#include "platform/core/Result.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"

namespace gh::test {

std::vector<float> Sine(double hz, double seconds, int rate, float amplitude = 0.5f);
// Left (even) or right (odd) samples of interleaved stereo.
std::vector<float> Channel(const std::vector<float>& stereo, int channel);
float Rms(const float* x, size_t n);
inline float Rms(const std::vector<float>& x) { return Rms(x.data(), x.size()); }
float Peak(const std::vector<float>& x);
// Frequency from the rising zero crossings, measured between the first and last one.
double Frequency(const std::vector<float>& mono, int rate);

// Writes a mono or stereo sound file with FFmpeg's encoder `codec` ("pcm_s16le", "flac",
// "libvorbis", "libmp3lame"); the container follows the file's extension. Fails when the
// encoder is not available.
Status EncodeFile(const std::filesystem::path& path, const std::vector<float>& mono, int rate,
                  const std::string& codec);

// A fresh folder under the system's temporary folder, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new active object in the test scene.
  SceneObject& NewObject(const std::string& name);
  // `seconds` of output, interleaved stereo.
  std::vector<float> Render(double seconds) { return audio_->RenderSeconds(seconds); }
  // The content folder's sound folder (assets/audio), made on demand.
  std::filesystem::path SoundFolder();

  TempDir content_;
  std::unique_ptr<Runtime> runtime_;
  AudioService* audio_ = nullptr;
  Scene* scene_ = nullptr;
};

}  // namespace gh::test
