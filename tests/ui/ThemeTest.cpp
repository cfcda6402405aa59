// Themes: colour roles from theme files, written "@role" in scene files, resolved again when the
// theme changes; bad theme and scene files refused with the file and what is wrong.
#include "platform/ui/Theme.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/RegisterUi.h"
#include "platform/ui/TextLabel.h"

namespace gh::test {
namespace {

// Gives each test a content root of its own in the temporary directory, with two themes and a
// scene whose label takes its colour from the "text" role. The files are written before the
// runtime starts and before "dark" is loaded and activated. The active theme is static and
// outlives the runtime, so TearDown has to replace it.
class ThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterUiComponents();
    Log::SetEcho(false);
    // The process id keeps test processes that run at the same time out of each other's files.
    root_ = std::filesystem::temp_directory_path() / ("gh-theme-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_ / "scenes/themes");
    Write("scenes/themes/dark.json", R"({"roles": {"text": "#ECEAF6", "surface": "#20203A"}})");
    Write("scenes/themes/night.json",
          R"({"roles": {"text": "#FF0000", "surface": "#100000"}, "redOnly": true})");
    Write("scenes/Card.json", R"({"objects": [{"name": "Card", "rect": {},
      "components": [{"type": "TextLabel", "fields": {"text": "Hi", "color": "@text"}}]}]})");
    RuntimeOptions options;
    options.fixedStep = 0.01;
    options.contentRoot = root_;
    runtime_ = std::make_unique<Runtime>(options);
    Theme::Activate(*Theme::Load(root_, "dark"));
  }
  void TearDown() override {
    Theme::Activate(Theme());  // back to the default theme of whatever runs next
    runtime_.reset();
    std::filesystem::remove_all(root_);
  }
  // Overwrites the file, whose directory must already exist. The stream is a temporary, so it is
  // flushed and closed by the end of the statement and the next line can load the file.
  void Write(const std::string& file, const std::string& text) {
    std::ofstream(root_ / file) << text;
  }

  std::filesystem::path root_;
  std::unique_ptr<Runtime> runtime_;
};

TEST_F(ThemeTest, RolesAreResolvedAtLoadAndAgainWhenTheThemeChanges) {
  auto scene = runtime_->scenes().LoadNow("Card", LoadMode::Replace);
  ASSERT_TRUE(scene.ok()) << scene.message();
  auto* label = (*scene)->root(0)->GetComponent<TextLabel>();
  EXPECT_EQ(label->color, (Color{0xEC / 255.0f, 0xEA / 255.0f, 0xF6 / 255.0f, 1}));
  Theme::Activate(*Theme::Load(root_, "night"));
  // No frame runs between the switch and this read: activating a theme recolours labels that are
  // already loaded.
  EXPECT_EQ(label->color, (Color{1, 0, 0, 1}));
  EXPECT_TRUE(Theme::Active().redOnly());
  // A scene loaded under the new theme takes it at once.
  auto again = runtime_->scenes().LoadNow("Card", LoadMode::Replace);
  ASSERT_TRUE(again.ok());
  // Fetched from the new scene, as the Replace load took the place of the one that owned `label`.
  EXPECT_EQ((*again)->root(0)->GetComponent<TextLabel>()->color, (Color{1, 0, 0, 1}));
}

TEST_F(ThemeTest, BadFilesAreRefusedWithTheFileAndWhatIsWrong) {
  struct Case {
    const char* text;
    const char* says;
  };
  // `says` is a part of the message. For text that is not JSON just the path in front is checked,
  // which leaves the parser's wording free.
  const Case cases[] = {
      {"not json", "scenes/themes/bad.json: "},
      {R"({"roles": {"text": "red"}})", "scenes/themes/bad.json: role \"text\": expected colour"},
      {R"({"roles": {"text": "@surface"}})", "role \"text\": a role is a colour"},
      {R"({"roles": {}, "redOnly": "yes"})", "\"redOnly\" must be true or false"},
      {R"({})", "\"roles\" must be an object"},
  };
  for (const Case& c : cases) {
    Write("scenes/themes/bad.json", c.text);
    auto theme = Theme::Load(root_, "bad");
    ASSERT_FALSE(theme.ok()) << c.text;
    EXPECT_NE(theme.message().find(c.says), std::string::npos) << theme.message();
  }
  EXPECT_FALSE(Theme::Load(root_, "../dark").ok());
  // Load only returns a theme and Activate switches to it, so the one from SetUp stays active
  // through the refusals. Its name comes from the file name, as the JSON holds none.
  EXPECT_EQ(Theme::Active().name(), "dark");  // nothing changed

  Write("scenes/Card.json", R"({"objects": [{"name": "Card", "rect": {},
      "components": [{"type": "TextLabel", "fields": {"color": "@nothing"}}]}]})");
  auto loaded = runtime_->scenes().LoadNow("Card", LoadMode::Replace);
  ASSERT_FALSE(loaded.ok());
  EXPECT_NE(loaded.message().find("object \"Card\": TextLabel.color: no colour role \"nothing\" in the theme \"dark\""),
            std::string::npos) << loaded.message();
}

}  // namespace
}  // namespace gh::test
