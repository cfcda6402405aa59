// The seven tool scenes open behind their loading cover with their description panel, and the
// panel remembers don't-show-again per scene.
#include <gtest/gtest.h>

#include "platform/core/Runtime.h"
#include "platform/core/SettingsStore.h"
#include "platform/media/CameraService.h"
#include "platform/ui/Button.h"
#include "platform/ui/OpacityGroup.h"
#include "tests/app/AppFixture.h"

namespace gh::test {
namespace {

const char* const kToolScenes[] = {"SpiritBoxScene",     "WordGeneratorScene",
                                   "SquareDowsingRodsVingette", "CatBallScene",
                                   "PortalScene",        "CameraScene",
                                   "DowsingRodTestScene"};

class ToolScenesTest : public AppTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // The camera view needs the camera service the program makes; a generated picture stands in.
  CameraService camera_{*CameraSource::Parse("lavfi:testsrc=size=320x240:rate=15")};
  std::string P(const std::string& rest) { return std::string(GetParam()) + "/" + rest; }
  void Tap(const std::string& path) { Get(path).GetComponent<Button>()->Click(); }
};

TEST_P(ToolScenesTest, OpensBehindTheCoverThenShowsTheDescription) {
  Scene& scene = Load(GetParam());
  SceneObject* cover = scene.FindRoot("LoadingOverlay");
  ASSERT_NE(cover, nullptr);
  EXPECT_FALSE(Shown(P("Screen/Description")));
  Seconds(0.9);
  EXPECT_FALSE(Shown(P("Screen/Description")));
  Seconds(0.2);  // the lifetime (1 s) has passed: the panel is on, the cover fades
  EXPECT_TRUE(Shown(P("Screen/Description/Card")));
  EXPECT_FALSE(Shown(P("Screen/Tool")));
  float alpha = cover->GetComponent<OpacityGroup>()->alpha;
  EXPECT_LT(alpha, 1.0f);
  EXPECT_GT(alpha, 0.0f);
  Seconds(0.6);
  EXPECT_EQ(scene.FindRoot("LoadingOverlay"), nullptr);

  Tap(P("Screen/Description/Card/Dismiss"));
  EXPECT_TRUE(Shown(P("Screen/Tool")));
  EXPECT_FALSE(Shown(P("Screen/Description/Card")));
  EXPECT_TRUE(Get(P("Screen/Description")).activeSelf());
  for (const LogLine& line : Log::TakeLines()) {
    EXPECT_NE(line.level, LogLevel::Error) << line.text;
  }
}

TEST_P(ToolScenesTest, DontShowAgainHoldsForThatSceneOnly) {
  Load(GetParam());
  Seconds(1.1);
  Tap(P("Screen/Description/DontShow"));
  EXPECT_EQ(rt().settings().GetInt(std::string("DontShowDescription") + GetParam()), 1);

  StartRuntime();  // a later run reads the stored choice
  Load(GetParam());
  Seconds(1.1);
  EXPECT_TRUE(Shown(P("Screen/Tool")));
  EXPECT_FALSE(Shown(P("Screen/Description/Card")));
  const char* other = std::string(GetParam()) == "PortalScene" ? "CameraScene" : "PortalScene";
  Load(other);
  Seconds(1.1);
  EXPECT_TRUE(Shown(std::string(other) + "/Screen/Description/Card"));
}

INSTANTIATE_TEST_SUITE_P(AllTools, ToolScenesTest, ::testing::ValuesIn(kToolScenes));

}  // namespace
}  // namespace gh::test
