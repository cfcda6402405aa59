// A headless run of the app for behaviour tests: the real runtime on a fixed step of 1/60 s, the
// app's own scenes and generated assets, every component type registered, device-less sound,
// and a fresh data folder per test (removed afterwards).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "main/RegisterComponents.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"

namespace gh::test {

inline void RegisterAllComponents() { RegisterComponents(); }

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
    AddServices(*runtime_);
  }
  // The services a fixture gives every runtime it starts, as the program does at each start.
  virtual void AddServices(Runtime&) {}

  Runtime& rt() { return *runtime_; }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) rt().RunFrame();
  }
  void Seconds(double s) { Frames(static_cast<int>(s / kStep + 0.5)); }
  // Runs frames until done() holds; returns done(). Gives up after `limit` seconds of frame time
  // once ten seconds of real time have passed too, since board requests and video decoding run
  // on worker threads in real time.
  template <class F>
  bool FramesUntil(F done, double limit = 10.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; !done(); ++i) {
      if (i >= static_cast<int>(limit / kStep) && std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      rt().RunFrame();
      if (!done()) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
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
