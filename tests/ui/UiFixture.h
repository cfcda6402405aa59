// A runtime on a fixed step with the UI components registered, the source tree as its content
// root, a live empty scene, and helpers that build UI objects in code.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/device/Keyboard.h"
#include "platform/device/ScreenOrientation.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/RegisterUi.h"

namespace gh::test {

class UiTest : public ::testing::Test {
 protected:
  static constexpr double STEP = 0.01;

  void SetUp() override {
    RegisterUiComponents();
    Log::SetEcho(false);
    Log::TakeLines();
    Canvas::SetScreenPixels(1080, 1920);
    RuntimeOptions options;
    options.fixedStep = STEP;
    options.contentRoot = GHOSTHUNT_SOURCE_ROOT;
    runtime_ = std::make_unique<Runtime>(options);
    scene_ = &runtime_->scenes().CreateScene("T");
  }
  void TearDown() override {
    runtime_.reset();
    Canvas::SetScreenPixels(1080, 1920);
  }

  Runtime& rt() { return *runtime_; }
  Scene& scene() { return *scene_; }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) rt().RunFrame();
  }

  // An object with a rectangle (anchors at one point unless given), under `parent` or as a root.
  LayoutRect& Box(SceneObject* parent, const std::string& name, Vec2 position, Vec2 size,
                  Vec2 anchorMin = {0.5f, 0.5f}, Vec2 anchorMax = {0.5f, 0.5f},
                  Vec2 pivot = {0.5f, 0.5f}) {
    SceneObject& o = parent ? parent->AddChild(name) : scene().CreateRoot(name);
    LayoutRect& r = o.AddComponent<LayoutRect>();
    r.anchorMin = anchorMin;
    r.anchorMax = anchorMax;
    r.pivot = pivot;
    r.position = position;
    r.size = size;
    return r;
  }
  Image& Picture(LayoutRect& rect, Color color = {}) {
    Image& image = rect.object()->AddComponent<Image>();
    image.color = color;
    return image;
  }

  std::unique_ptr<Runtime> runtime_;
  Scene* scene_ = nullptr;
};

}  // namespace gh::test
