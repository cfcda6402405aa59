// The media tests' fixture: a runtime on a fixed step of 0.01 s with a live scene, a device-less
// sound service rendered on demand, a temporary folder for the clips the tests make, and the
// events of every player made here, recorded in order.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioService.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/media/VideoPlayer.h"
#include "tests/media/TestClip.h"

namespace gh::test {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct SeenEvent {
  std::string player;
  VideoEventKind kind;
  VideoError error;
  uint64_t frame;
};

class MediaTest : public ::testing::Test {
 protected:
  static constexpr double STEP = 0.01;

  void SetUp() override;
  void TearDown() override;

  // Writes a clip into the temporary folder (fails the test if it cannot) and returns its path.
  std::string Clip(const std::string& name, const ClipSpec& spec);
  // A new object carrying a VideoPlayer (named `name` in the recorded events) configured with
  // `url` and `autoPlay` before it is created.
  VideoPlayer& NewPlayer(const std::string& name, const std::string& url = "",
                         bool autoPlay = false);
  void Frames(int n);
  // Runs frames until `done` or `limit` frames; returns whether `done` came true.
  template <class F>
  bool FramesUntil(F done, int limit = 1000) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      runtime_->RunFrame();
    }
    return done();
  }
  // The recorded kinds of one player's events.
  std::vector<VideoEventKind> Kinds(const std::string& player) const;
  size_t Count(const std::string& player, VideoEventKind kind) const;
  uint64_t frame() const { return runtime_->clock().frame(); }

  TempFolder folder_;
  std::unique_ptr<Runtime> runtime_;
  AudioService* audio_ = nullptr;
  Scene* scene_ = nullptr;
  std::vector<SeenEvent> seen_;
};

}  // namespace gh::test
