/*
 * Shows the permission service's pending prompt as a small tree of UI objects and passes the
 * pressed button's answer back. Refresh() compares the service with what is on screen and then
 * leaves the view alone, takes it down, or takes it down and builds it anew. The frame hook and
 * the button listeners both go through Refresh(), so the view is changed in one place.
 */
#include "platform/dialogs/PermissionDialog.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/SceneObject.h"
#include "platform/device/PermissionService.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Theme.h"

namespace gh {
namespace {

// The app's look: a dark panel, light text, blue for the choice that grants.
constexpr Color DIM = {0, 0, 0, 0.6f};
constexpr Color PANEL = {0x2E / 255.0f, 0x33 / 255.0f, 0x50 / 255.0f, 1};
constexpr Color BUTTON = {0x3A / 255.0f, 0x40 / 255.0f, 0x66 / 255.0f, 1};
constexpr Color ACCENT = {0x2A / 255.0f, 0x5B / 255.0f, 0xD0 / 255.0f, 1};  // white on it: 4.9:1
constexpr Color TEXT = {0xE8 / 255.0f, 0xE8 / 255.0f, 0xF0 / 255.0f, 1};

// The active theme's colour for `role`; `fallback` when the theme has none (no theme loaded).
Color Role(std::string_view role, Color fallback) {
  // Looked up while the dialog is being built, so one already on screen keeps the colours it was
  // built with.
  const Color* c = Theme::Active().Find(role);
  return c ? *c : fallback;
}

constexpr float PANEL_WIDTH = 900;
constexpr float BUTTON_HEIGHT = 120;
constexpr float GAP = 30;
constexpr float QUESTION_HEIGHT = 220;

LayoutRect& Place(SceneObject& o, Vec2 anchorMin, Vec2 anchorMax, Vec2 position, Vec2 size) {
  LayoutRect& r = o.AddComponent<LayoutRect>();
  r.anchorMin = anchorMin;
  r.anchorMax = anchorMax;
  r.position = position;
  r.size = size;
  return r;
}

// Fills the parent's whole height and leaves 40 units of its width free. Input is off so that a
// tap on the words goes to the button behind them.
TextLabel& Label(SceneObject& o, std::string text, float size, bool bold) {
  Place(o, {0, 0}, {1, 1}, {0, 0}, {-40, 0});
  TextLabel& label = o.AddComponent<TextLabel>();
  label.text = std::move(text);
  label.fontSize = size;
  label.bold = bold;
  label.color = Role("text", TEXT);
  label.alignment = TextAlignment::Center;
  label.richText = false;
  label.takesInput = false;
  return label;
}

}  // namespace

PermissionDialog::PermissionDialog(PermissionService& service) : service_(service) {
  Runtime::Get().AddFrameHooks(this);
}

PermissionDialog::~PermissionDialog() {
  // Without a Runtime there are no scenes to unload from and no hook list to leave.
  if (!Runtime::Exists()) return;
  TakeDown();  // its buttons call back into this object
  Runtime::Get().RemoveFrameHooks(this);
}

void PermissionDialog::Refresh() {
  if (!service_.prompt()) {
    TakeDown();
    return;
  }
  SceneManager& scenes = Runtime::Get().scenes();
  // The last scene counts as the top one. A root that went away with its scene leaves root_ empty,
  // which also makes this false and leads to a rebuild.
  const bool onTop = root_ && root_->scene() == &scenes.scene(scenes.sceneCount() - 1);
  // The serial tells one prompt from the next, even when the second follows before any frame has
  // seen the service without a prompt.
  if (onTop && shownSerial_ == service_.promptSerial()) return;
  TakeDown();
  Build();
}

void PermissionDialog::TakeDown() {
  SceneObject* root = root_.get();
  // Cleared before the objects go, so root() no longer hands out a dialog that is being removed.
  root_ = nullptr;
  if (!root) return;
  root->Destroy();
  Runtime::Get().scenes().Unload(SCENE_NAME);
}

void PermissionDialog::Build() {
  // Needs a pending prompt and no older view: Refresh() checks prompt() and calls TakeDown()
  // before coming here.
  const PermissionService::Prompt& prompt = *service_.prompt();
  shownSerial_ = service_.promptSerial();
  Scene& scene = Runtime::Get().scenes().CreateScene(SCENE_NAME);
  SceneObject& root = scene.CreateRoot("PermissionDialog");
  root_ = &root;
  root.AddComponent<Canvas>();
  Place(root, {0, 0}, {1, 1}, {0, 0}, {0, 0});
  root.AddComponent<Image>().color = DIM;  // takes every tap meant for the app below

  struct Choice {
    const char* text;
    PermissionAnswer answer;
    Color color;
  };
  const Color button = Role("fill-3A4066FF", BUTTON);
  // The order here is the order on the panel, top to bottom.
  std::vector<Choice> choices = {{"Allow", PermissionAnswer::Grant, Role("accent-strong", ACCENT)},
                                 {"Deny", PermissionAnswer::Deny, button}};
  if (prompt.offerDontAskAgain) {
    choices.push_back({"Don't ask again", PermissionAnswer::DenyAlways, button});
  }
  SceneObject& panel = root.AddChild("Panel");
  // The height stays 0 until the rows below have been measured; the last line of Build() sets it.
  LayoutRect& panelRect = Place(panel, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {PANEL_WIDTH, 0});
  panel.AddComponent<Image>().color = Role("fill-2E3350FF", PANEL);

  // The question and each button are as tall as their texts need at the user's text size (at
  // least their usual height), and the panel holds them all.
  SceneObject& question = panel.AddChild("Question");
  TextLabel& questionLabel = Label(question, prompt.question, 46, true);
  LayoutRect& q = *LayoutRect::Of(question);
  // Label() stretched the text over the whole panel; these lines turn it into a strip hanging from
  // the panel's top edge.
  q.anchorMin = {0, 1};
  q.pivot = {0.5f, 1};
  q.size = {-60, QUESTION_HEIGHT};
  // A text 180.4 high gives 181 + 60 = 241; one 100 high would give 160 and so stays at 220.
  q.size.y = std::max(QUESTION_HEIGHT, std::ceil(questionLabel.PreferredHeight()) + 2 * GAP);

  // Runs down from the panel's top edge, hence negative. With rows at their least height, two
  // buttons start at -220 and -370, y ends at -520 and the panel becomes 550 high.
  float y = -q.size.y;
  for (const Choice& choice : choices) {
    SceneObject& b = panel.AddChild(choice.text);
    LayoutRect& r = Place(b, {0, 1}, {1, 1}, {0, y}, {-2 * GAP, BUTTON_HEIGHT});
    r.pivot = {0.5f, 1};
    b.AddComponent<Image>().color = choice.color;
    Button& button = b.AddComponent<Button>();
    const PermissionAnswer answer = choice.answer;
    // The answer is captured by value because the list of choices ends with Build(). Refresh()
    // then shows the outcome at once, be it no dialog or the next prompt, rather than at the next
    // frame.
    button.onClick.AddListener([this, answer] {
      if (Status s = service_.Answer(answer); !s.ok()) Log::Error(s.message());
      Refresh();
    });
    SceneObject& text = b.AddChild("Label");
    TextLabel& label = Label(text, choice.text, 40, false);
    if (choice.answer == PermissionAnswer::Grant) label.color = Role("text-bright", TEXT);
    // Measured only now that the label has its text and font; a label 100 high makes the button
    // 130.
    r.size.y = std::max(BUTTON_HEIGHT, std::ceil(label.PreferredHeight()) + GAP);
    y -= r.size.y + GAP;
  }
  panelRect.size.y = -y + GAP;
}

}  // namespace gh
