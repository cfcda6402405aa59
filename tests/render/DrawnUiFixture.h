// A UI runtime drawn headless at 450 x 800 pixels (5/12 of a pixel per canvas unit), or in a
// window when Options() says so, by the real display, its input, and the automation driver with its UI commands; scenes loaded from
// scene-file text.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "main/Driver.h"
#include "main/DriverUiCommands.h"
#include "platform/core/SceneLibrary.h"
#include "platform/render/Display.h"
#include "platform/ui/UiInput.h"
#include "tests/ui/UiFixture.h"

namespace gh::test {

class DrawnUiTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    dir_ = std::filesystem::temp_directory_path() / ("gh-drawn-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    input_ = std::make_unique<UiInput>(rt());
    auto display = Display::Open(rt(), *input_, Options());
    ASSERT_TRUE(display.ok()) << display.message();
    display_ = std::move(*display);
    rt().AddFrameHooks(display_.get());
    rt().AddFrameHooks(input_.get());
    driver_ = std::make_unique<Driver>(rt());
    AddDriverUiCommands(*driver_, rt(), *input_, display_.get(), dir_);
  }
  void TearDown() override {
    driver_.reset();
    if (display_) rt().RemoveFrameHooks(display_.get());
    display_.reset();
    input_.reset();
    UiTest::TearDown();
    std::filesystem::remove_all(dir_);
  }
  // Builds the scene `name` from scene-file text and draws a frame.
  void Load(const std::string& text, const std::string& name) {
    auto description = rt().library().Parse(text, name + ".json", name);
    ASSERT_TRUE(description.ok()) << description.message();
    Scene& s = rt().scenes().CreateScene(name);
    ASSERT_TRUE(rt().library().Build(**description, s).ok());
    Frames(1);
  }
  std::string Ask(const std::string& line) { return driver_->Handle(line); }
  Json AskJson(const std::string& line) {
    auto answer = Json::Parse(Ask(line));
    EXPECT_TRUE(answer.ok());
    return answer.ok() ? *answer : Json();
  }
  // The problems lint finds, as "kind path" lines.
  std::vector<std::string> Problems() {
    Json answer = AskJson(R"({"cmd":"lint"})");
    std::vector<std::string> out;
    const Json* problems = answer.Find("problems");
    EXPECT_TRUE(problems && problems->isArray()) << answer.Dump();
    if (!problems || !problems->isArray()) return out;
    for (const Json& p : problems->items()) {
      out.push_back(p.Find("kind")->asString() + " " + p.Find("path")->asString());
    }
    return out;
  }
  // The display to draw with: headless unless a test asks for a window.
  virtual DisplayOptions Options() const {
    DisplayOptions options;
    options.headless = true;
    return options;
  }

  std::filesystem::path dir_;
  std::unique_ptr<UiInput> input_;
  std::unique_ptr<Display> display_;
  std::unique_ptr<Driver> driver_;
};

}  // namespace gh::test
