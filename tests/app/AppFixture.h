// A headless run of the app for behaviour tests: the real runtime on a fixed step of 1/60 s, the
// app's own scenes and generated assets, every component type registered, device-less sound,
// and a fresh data folder per test (removed afterwards).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "accounts/RegisterAccountComponents.h"
#include "app/RegisterAppComponents.h"
#include "notify/RegisterNotifyComponents.h"
#include "platform/audio/RegisterAudioComponents.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/media/RegisterMediaComponents.h"
#include "platform/ui/RegisterUi.h"
#include "tools/RegisterToolComponents.h"

namespace gh::test {

inline void RegisterAllComponents() {
  RegisterUiComponents();
  RegisterAudioComponents();
  RegisterMediaComponents();
  RegisterToolComponents();
  RegisterAppComponents();
  RegisterNotifyComponents();
  RegisterAccountComponents();
}

class AppTest : public ::testing::Test {
 protected:
  static constexpr double kStep = 1.0 / 60.0;

  void SetUp() override {
    RegisterAllComponents();
    Log::SetEcho(false);
    dataDir_ = std::filesystem::temp_directory_path() /
               ("gh-app-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dataDir_);
    std::filesystem::create_directories(dataDir_);
    StartRuntime();
    Log::TakeLines();
  }
  void TearDown() override {
    runtime_.reset();
    std::filesystem::remove_all(dataDir_);
  }
  // A fresh runtime on the same data folder (an app restart).
  void StartRuntime() {
    runtime_.reset();
    RuntimeOptions options;
    options.fixedStep = kStep;
    options.contentRoot = GHOSTHUNT_SOURCE_ROOT;
    options.generatedRoot = GHOSTHUNT_GENERATED_DIR;
    options.dataDir = dataDir_;
    runtime_ = std::make_unique<Runtime>(options);
  }

  Runtime& rt() { return *runtime_; }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) rt().RunFrame();
  }
  void Seconds(double s) { Frames(static_cast<int>(s / kStep + 0.5)); }
  // Runs frames until done() holds, at most `limit` seconds of frame time; returns done().
  template <class F>
  bool FramesUntil(F done, double limit = 10.0) {
    for (int i = 0; i < static_cast<int>(limit / kStep) && !done(); ++i) rt().RunFrame();
    return done();
  }
  Scene& Load(const std::string& name) {
    auto scene = rt().scenes().LoadNow(name, LoadMode::Replace);
    EXPECT_TRUE(scene.ok()) << scene.message();
    return **scene;
  }
  SceneObject* Find(const std::string& path) { return rt().scenes().FindObject(path); }
  SceneObject& Get(const std::string& path) {
    SceneObject* o = Find(path);
    EXPECT_NE(o, nullptr) << path;
    if (!o) throw std::runtime_error("no object " + path);
    return *o;
  }
  bool Shown(const std::string& path) {
    SceneObject* o = Find(path);
    return o && o->activeInHierarchy();
  }
  // Whether a line of that level with exactly that text was logged since the last TakeLines.
  static bool Logged(const std::vector<LogLine>& lines, LogLevel level, const std::string& text) {
    for (const auto& l : lines) {
      if (l.level == level && l.text == text) return true;
    }
    return false;
  }

  std::filesystem::path dataDir_;
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace gh::test
