// A headless runtime for the tools' tests: fixed step of 0.01 s, a scratch content folder, a
// device-less audio service that renders as frames pass (optionally with a sound file as the
// microphone), a permission service, and keys pressed for the next frame. The UI, audio, media
// and tool component types are registered.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioService.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/device/Key.h"
#include "platform/device/PermissionService.h"

namespace gh::test {

class ToolTestRuntime : public ::testing::Test {
 protected:
  static constexpr double STEP = 0.01;

  ToolTestRuntime();
  ~ToolTestRuntime() override;

  void SetUp() override;
  void TearDown() override;

  // Starts the audio service; `micFile` (if not empty) is the only microphone, `wavPath` (if not
  // empty) receives everything rendered. Replaces an earlier one.
  void StartAudio(const std::filesystem::path& micFile = {},
                  const std::filesystem::path& wavPath = {});
  // Replaces the permission service; grantAll grants every permission without a dialog.
  void UsePermissions(bool grantAll);

  void Frames(int n);
  // The key goes down in the next frame and stays held until released.
  void Press(Key key);
  void Release(Key key);

  // Writes a mono 32-bit float WAV file in the scratch folder.
  std::filesystem::path WriteWav(const std::string& name, const std::vector<float>& samples,
                                 int rate);
  // A new object in the test scene, inactive until Activate() (so fields are set before it is
  // created, as a scene file does).
  SceneObject& NewObject(const std::string& name, SceneObject* parent = nullptr);
  static void Activate(SceneObject& object) { object.SetActive(true); }

  Runtime& rt() { return *runtime_; }
  Scene& scene() { return *scene_; }
  const std::filesystem::path& scratch() const { return scratch_; }

  std::filesystem::path scratch_;
  std::unique_ptr<Runtime> runtime_;
  PermissionService* permissions_ = nullptr;
  AudioService* audio_ = nullptr;
  Scene* scene_ = nullptr;

 private:
  class KeyHooks;
  std::unique_ptr<KeyHooks> keys_;
};

}  // namespace gh::test
