// The driver's eyes on the real renderer, headless: rect's seen rectangles, lint's problems on
// small scenes made to show each kind (and scenes that must show none), and taps that take
// down what they tapped (a permission dialog's Allow and Deny).
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Runtime.h"
#include "platform/device/Permission.h"
#include "platform/device/PermissionService.h"
#include "platform/dialogs/PermissionDialog.h"
#include "tests/render/DrawnUiFixture.h"

namespace gh::test {
namespace {

// A scene of a white screen holding `children` (scene-file objects, comma-separated). Drawn at
// 450 x 800 pixels: 5/12 of a pixel per canvas unit.
std::string Screen(const std::string& children) {
  return R"({"objects": [{"name": "Screen", "components": [{"type": "Canvas"}], "children": [
    {"name": "Back", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]},
     "components": [{"type": "Image", "fields": {"color": "#FFFFFF"}}]})" +
         (children.empty() ? "" : ",\n" + children) + "]}]}";
}

// A label of dark text centred on (x, y) of the canvas's centre, in a w x h rectangle.
std::string Label(const std::string& name, int x, int y, int w, int h, const std::string& text,
                  const std::string& extra = "") {
  return R"({"name": ")" + name + R"(", "rect": {"position": [)" + std::to_string(x) + ", " +
         std::to_string(y) + R"(], "size": [)" + std::to_string(w) + ", " + std::to_string(h) +
         R"(]}, "components": [{"type": "TextLabel", "fields": {"text": ")" + text + R"(")" + extra +
         "}}]}";
}

// A plain button (a grey fill) centred on (x, y), w x h, with `children`.
std::string ButtonAt(const std::string& name, int x, int y, int w, int h,
                     const std::string& children = "") {
  return R"({"name": ")" + name + R"(", "rect": {"position": [)" + std::to_string(x) + ", " +
         std::to_string(y) + R"(], "size": [)" + std::to_string(w) + ", " + std::to_string(h) +
         R"(]}, "components": [{"type": "Image", "fields": {"color": "#DDDDDD"}}, {"type": "Button"}],
         "children": [)" + children + "]}";
}

// An opaque fill centred on (x, y), w x h.
std::string Fill(const std::string& name, int x, int y, int w, int h, const std::string& color) {
  return R"({"name": ")" + name + R"(", "rect": {"position": [)" + std::to_string(x) + ", " +
         std::to_string(y) + R"(], "size": [)" + std::to_string(w) + ", " + std::to_string(h) +
         R"(]}, "components": [{"type": "Image", "fields": {"color": ")" + color + R"("}}]})";
}

// A 900 x 400 scroll view's viewport centred on the canvas, with a 1000-unit content (anchored
// to its top; its centre is 300 units below the canvas's) holding `children`.
std::string ScrollPort(const std::string& children) {
  return R"({"name": "Port", "rect": {"position": [0, 0], "size": [900, 400]}, "components": [
    {"type": "ClippingMask"}, {"type": "Image", "fields": {"color": "#FFFFFF"}},
    {"type": "ScrollView", "fields": {"content": {"ref": "Screen/Port/Content"}}}], "children": [
    {"name": "Content", "rect": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1], "size": [0, 1000]},
     "children": [)" + children + "]}]}";
}

class LookTest : public DrawnUiTest {
 protected:
  // Builds the scene "L" from scene-file text and draws it.
  void Load(const std::string& text) { DrawnUiTest::Load(text, "L"); }
  std::string Details() { return Ask(R"({"cmd":"lint"})"); }
  Json Visible(const std::string& path) {
    Json answer = AskJson(R"({"cmd":"rect","target":")" + path + R"("})");
    EXPECT_TRUE(answer.Find("ok")->asBool()) << answer.Dump();
    const Json* v = answer.Find("visible");
    return v ? *v : Json();
  }

};

struct LintCase {
  const char* what;
  std::string children;
  std::vector<std::string> problems;
};

TEST_F(LookTest, LintFindsEachKindOnceAndNothingOnACleanScreen) {
  const std::string clip = R"(, "components": [{"type": "ClippingMask"}, {"type": "Image", "fields": {"color": "#FFFFFF"}}])";
  const std::vector<LintCase> cases = {
      {"a clean screen: a text and a button with its label", Label("Title", 0, 600, 900, 100, "Ghost hunt") + "," +
           ButtonAt("Go", 0, 0, 600, 160, Label("Label", 0, 0, 560, 100, "Go hunting", R"(, "alignment": "Center")")),
       {}},
      {"a text half out of a scroll view's viewport (scrolled, not cut)",
       R"({"name": "Port", "rect": {"position": [0, 0], "size": [900, 400]}, "components": [
         {"type": "ClippingMask"}, {"type": "Image", "fields": {"color": "#FFFFFF"}},
         {"type": "ScrollView", "fields": {"content": {"ref": "Screen/Port/Content"}}}], "children": [
         {"name": "Content", "rect": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1], "size": [0, 1000]},
          "children": [)" + Label("Line", 0, 70, 800, 100, "Half out of view") + R"(]}]})",
       {}},
      {"a scroll view's text slid wholly under a fixed button drawn over its viewport",
       ScrollPort(Label("Line", 0, 420, 300, 60, "Under the bar")) + "," + ButtonAt("Bar", 0, 120, 600, 160),
       {"covered L/Screen/Port/Content/Line"}},
      {"a scroll view's text partly under a fixed button",
       ScrollPort(Label("Line", 0, 420, 800, 60, "Partly under the bar")) + "," + ButtonAt("Bar", 0, 120, 300, 160),
       {"overlap L/Screen/Port/Content/Line"}},
      {"a scroll view's text under a card drawn over the screen, with a button on the card",
       ScrollPort(Label("Line", 0, 420, 300, 60, "Under the card")) + "," + Fill("Card", 0, 0, 1000, 1000, "#333333") +
           "," + ButtonAt("Close", 0, 120, 600, 160),
       {}},
      {"a narrow label with one long word", Label("Narrow", 0, 0, 200, 400, "Unbelievable", R"(, "fontSize": 60)"),
       {"broken-word L/Screen/Narrow"}},
      {"a text cut by its clip",
       R"({"name": "Mask", "rect": {"position": [0, 0], "size": [200, 100]})" + clip + R"(, "children": [)" +
           Label("Long", 0, 0, 900, 100, "A text much wider than its mask") + "]}",
       {"clipped L/Screen/Mask/Long"}},
      {"a text wider than its rectangle",
       Label("Wide", 0, 0, 200, 100, "Not wrapped and far too wide", R"(, "wrap": false)"),
       {"overflow L/Screen/Wide"}},
      {"two texts on one another", Label("First", 0, 0, 600, 100, "First words") + "," +
                                       Label("Second", 20, 10, 600, 100, "Second words"),
       {"overlap L/Screen/Second"}},
      {"a button covered at its centre",
       ButtonAt("Hidden", 0, 0, 600, 300) + "," + Fill("Lid", 0, 0, 200, 200, "#333333"),
       {"unreachable L/Screen/Hidden"}},
      {"grey on grey", Label("Faint", 0, 0, 800, 100, "Hard to read", R"(, "color": "#999999")"),
       {"contrast L/Screen/Faint"}},
      {"a character no font has", Label("Odd", 0, 0, 800, 100, "Unassigned \u0378 here"),
       {"missing-glyph L/Screen/Odd"}},
      {"a button too small to touch", ButtonAt("Tiny", 0, 0, 40, 40), {"small-target L/Screen/Tiny"}},
      {"a button under a dialog's card, on a see-through backdrop",
       ButtonAt("Behind", 0, 0, 600, 300) + "," +
           R"({"name": "Dim", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]},
               "components": [{"type": "Image", "fields": {"color": "#00000080"}}]},)" +
           Fill("Card", 0, 0, 300, 200, "#333333"),
       {}},
      {"a text fading in over another text", Label("First", 0, 0, 600, 100, "First words") + "," +
           R"({"name": "Fade", "rect": {"position": [20, 10], "size": [600, 100]},
               "components": [{"type": "OpacityGroup", "fields": {"alpha": 0.5}}], "children": [)" +
           Label("Second", 0, 0, 600, 100, "Second words") + "]}",
       {}},
  };
  for (const LintCase& c : cases) {
    SCOPED_TRACE(c.what);
    Load(Screen(c.children));
    EXPECT_EQ(Problems(), c.problems) << Details();
    rt().scenes().Unload("L");
    Frames(1);
  }
}

TEST_F(LookTest, RectGivesTheLaidOutAndTheSeenRectangle) {
  const std::string clip = R"(, "components": [{"type": "ClippingMask"}])";
  Load(Screen(Fill("Whole", 0, 0, 240, 240, "#00FF00") + "," +
              Fill("Under", 0, 600, 240, 240, "#0000FF") + "," +
              Fill("Over", 0, 600, 480, 480, "#FF0000") + "," +
              Fill("Away", 2000, 0, 240, 240, "#00FF00") + "," +
              R"({"name": "Mask", "rect": {"position": [0, -600], "size": [240, 240]})" + clip +
              R"(, "children": [)" + Fill("Cut", 120, 0, 240, 240, "#00FF00") + "]}"));
  // 240 units are 100 pixels; the canvas centre is at (225, 400).
  Json whole = AskJson(R"({"cmd":"rect","target":"L/Screen/Whole"})");
  EXPECT_EQ(whole.Find("rect")->Dump(), "[175,350,100,100]");
  EXPECT_EQ(whole.Find("visible")->Dump(), "[175,350,100,100]");
  EXPECT_TRUE(Visible("L/Screen/Under").isNull()) << "wholly under an opaque fill drawn later";
  EXPECT_TRUE(Visible("L/Screen/Away").isNull()) << "off screen";
  EXPECT_EQ(Visible("L/Screen/Mask/Cut").Dump(), "[225,600,50,100]") << "its left half in its mask";
  EXPECT_EQ(Visible("L/Screen/Mask").Dump(), "[175,600,100,100]") << "its child does not cover it";
  auto& lid = *rt().scenes().FindObject("L/Screen/Over");
  lid.SetActive(false);
  EXPECT_EQ(Visible("L/Screen/Under").Dump(), "[175,100,100,100]") << "seen once the lid goes";
  EXPECT_TRUE(Visible("L/Screen/Over").isNull()) << "inactive";
}

// Allow and Deny take the dialog down in the frames of the tap; the driver answers with the path
// it tapped all the same (it used to read it from the destroyed button).
TEST_F(LookTest, TappingAPermissionDialogsButtonsAnswersIt) {
  PermissionService& service = Runtime::Get().services().Add(std::make_shared<PermissionService>());
  PermissionDialog dialog(service);
  Load(Screen(""));
  for (const auto& [choice, state] : {std::pair{"Deny", PermissionState::Denied},
                                      std::pair{"Allow", PermissionState::Granted}}) {
    SCOPED_TRACE(choice);
    service.RequestUserPermission(std::string(Permission::CAMERA), {});
    Frames(1);
    ASSERT_NE(dialog.root(), nullptr);
    Json answer = AskJson(std::string(R"({"cmd":"tap","target":{"text":")") + choice + R"("}})");
    EXPECT_EQ(answer.Dump(), std::string(R"({"ok":true,"target":"SystemDialog/PermissionDialog/Panel/)") +
                                 choice + R"("})");
    EXPECT_EQ(dialog.root(), nullptr);
    EXPECT_EQ(service.State(Permission::CAMERA), state);
  }
}

}  // namespace
}  // namespace gh::test
