// A runtime on a fixed step of 0.01 s, with the test components registered and the test
// content folder (tests/core/content) as its content root.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "tests/core/TestComponents.h"

namespace gh::test {

class RuntimeTest : public ::testing::Test {
 protected:
  static constexpr double kStep = 0.01;

  void SetUp() override {
    RegisterTestComponents();
    Calls().clear();
    Log::SetEcho(false);
    Log::TakeLines();
    RuntimeOptions options;
    options.fixedStep = kStep;
    options.contentRoot = TEST_CONTENT_DIR;
    runtime_ = std::make_unique<Runtime>(options);
  }
  void TearDown() override { runtime_.reset(); }

  Runtime& rt() { return *runtime_; }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) rt().RunFrame();
  }
  // A live scene with one object carrying a Probe labelled `label`.
  Probe& AddProbe(Scene& scene, const std::string& label) {
    SceneObject& o = scene.CreateRoot(label);
    o.SetActive(false);  // configured first, created on activation, as a scene file does it
    Probe& p = o.AddComponent<Probe>();
    p.label = label;
    o.SetActive(true);
    return p;
  }

  std::unique_ptr<Runtime> runtime_;
};

}  // namespace gh::test
