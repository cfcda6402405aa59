// The accessibility mirror on a small screen: what is listed and how it reads, when it counts
// as changed, which ids last, and the events that tell a reader of a change.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/access/AccessBridge.h"
#include "platform/access/AccessMirror.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/OpacityGroup.h"
#include "platform/ui/SwitchState.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/UiInput.h"
#include "tests/ui/UiFixture.h"

namespace gh::test {
namespace {

// A switch's state beside its button, as a tool's power button keeps it.
class TestSwitch : public Component, public SwitchState {
 public:
  bool on = false;
  bool switchedOn() const override { return on; }
  static void Describe(SchemaBuilder<TestSwitch>&) {}
};

// Gives each test a canvas named Screen, an input hooked into the frames and a mirror of its own,
// so ids and change tracking start afresh. Tests add controls through the helpers, then call Build
// or Changed and look nodes up by path.
class AccessMirrorTest : public UiTest {
 protected:
  void SetUp() override {
    // The base class comes first because the lines below need its runtime. The switch type is
    // registered here so that a test can add it to an object.
    UiTest::SetUp();
    ComponentRegistry::Global().Add<TestSwitch>("TestSwitch");
    input_ = std::make_unique<UiInput>(rt());
    rt().AddFrameHooks(input_.get());
    screen_ = &Box(nullptr, "Screen", {0, 0}, {0, 0}, {0, 0}, {1, 1});
    screen_->object()->AddComponent<Canvas>();
    Picture(*screen_);
  }
  void TearDown() override {
    // The input was built on the runtime, so it is released before the base class takes its own
    // things down.
    input_.reset();
    UiTest::TearDown();
  }
  TextLabel& Label(SceneObject* parent, const std::string& name, std::string text, Vec2 at) {
    LayoutRect& r = Box(parent, name, at, {600, 80});
    TextLabel& label = r.object()->AddComponent<TextLabel>();
    label.text = std::move(text);
    return label;
  }
  // Each text becomes a child label named Text0, Text1 and so on, names that the tests use in
  // paths. With no texts the button has no label, which leaves the mirror only the object's name
  // to read out.
  Button& MakeButton(const std::string& name, Vec2 at, std::vector<std::string> texts = {}) {
    LayoutRect& r = Box(screen_->object(), name, at, {300, 120});
    Picture(r);
    Button& b = r.object()->AddComponent<Button>();
    for (size_t i = 0; i < texts.size(); ++i) Label(r.object(), "Text" + std::to_string(i), texts[i], {0, 0});
    return b;
  }
  TextInput& Field(const std::string& name, Vec2 at, std::string placeholder) {
    LayoutRect& r = Box(screen_->object(), name, at, {600, 100});
    TextInput& t = r.object()->AddComponent<TextInput>();
    t.placeholder = std::move(placeholder);
    return t;
  }
  std::shared_ptr<const AccessSnapshot> Build() {
    // One frame runs before the mirror reads, so objects added or switched off since the last one
    // have been through the runtime first.
    Frames(1);
    return mirror_.Build(rt(), *input_);
  }
  // Gives the first node with exactly this path, or nullptr, which the tests for hidden objects
  // count on. The pointer leads into the snapshot and must not outlive it.
  static const AccessNode* Named(const AccessSnapshot& s, const std::string& path) {
    for (const AccessNode& n : s.nodes) {
      if (n.objectPath == path) return &n;
    }
    return nullptr;
  }

  std::unique_ptr<UiInput> input_;
  LayoutRect* screen_ = nullptr;
  // One mirror serves all builds of a test; that is what makes ids comparable from one snapshot to
  // the next.
  AccessMirror mirror_{"ghosthunt"};
};

TEST_F(AccessMirrorTest, ListsWhatAUserMeetsWithRolesNamesAndStates) {
  // The markup must not reach the reader: the table below expects plain "Welcome back".
  Label(screen_->object(), "Heading", "Welcome <b>back</b>", {0, 800});
  MakeButton("SignIn", {0, 600}, {"Sign in", "to the board"});
  MakeButton("Night", {300, 600});  // an icon: no text on it
  // A disabled button stays listed and focusable, but must lose Enabled and Sensitive.
  MakeButton("Later", {0, 400}, {"Later"}).SetInteractable(false);
  // The label at y 200 sits just above the field at y 100 and is expected to name it, which leaves
  // the placeholder as the description. The password field has no such label, so its placeholder
  // becomes the name and its description stays empty.
  Label(screen_->object(), "EmailLabel", "E-mail", {0, 200});
  Field("Email", {0, 100}, "you@example.com");
  TextInput& secret = Field("Password", {0, -100}, "Your password");
  secret.masked = true;
  secret.SetText("hunter22");
  Button& power = MakeButton("Power", {0, -300}, {"ON"});
  // The switch beside the button turns the expected role into ToggleButton and brings Checkable
  // and, since it is on, Checked. SignIn has no switch and must not be Checkable.
  power.object()->AddComponent<TestSwitch>().on = true;
  MakeButton("Gone", {0, -500}, {"Gone"}).object()->SetActive(false);
  LayoutRect& faded = Box(screen_->object(), "Card", {0, -700}, {600, 200});
  // The card and its label stay active, so only the zero opacity can keep Hint out of the list.
  faded.object()->AddComponent<OpacityGroup>().alpha = 0;
  Label(faded.object(), "Hint", "Hidden hint", {0, 0});
  // Far outside the window, the button is still listed and Visible but not Showing, whereas an
  // inactive object such as Gone is left out altogether.
  Button& offScreen = MakeButton("Far", {3000, 0}, {"Far away"});

  auto s = Build();
  ASSERT_EQ(s->nodes[0].role, AccessRole::Application);
  ASSERT_EQ(s->nodes[1].role, AccessRole::Frame);
  const AccessNode* panel = Named(*s, "T/Screen");
  // Asserted, not just expected, because the panel's id is read here and again in every case of
  // the table.
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->role, AccessRole::Panel);
  EXPECT_EQ(panel->parent, AccessNode::WINDOW);

  using S = AccessState;
  // States that must be present and states that must be absent; one named in neither list is not
  // checked.
  struct Case {
    const char* path;
    AccessRole role;
    const char* name;
    const char* description;
    std::vector<AccessState> has;
    std::vector<AccessState> hasNot;
  };
  const Case cases[] = {
      {"T/Screen/Heading", AccessRole::Label, "Welcome back", "", {S::Visible, S::Showing}, {S::Focusable}},
      {"T/Screen/SignIn", AccessRole::PushButton, "Sign in", "to the board",
       {S::Enabled, S::Sensitive, S::Focusable, S::Showing}, {S::Focused, S::Checkable}},
      {"T/Screen/Night", AccessRole::PushButton, "Night", "", {S::Enabled}, {}},
      {"T/Screen/Later", AccessRole::PushButton, "Later", "", {S::Focusable, S::Showing}, {S::Enabled, S::Sensitive}},
      {"T/Screen/Email", AccessRole::Entry, "E-mail", "you@example.com",
       {S::Editable, S::SingleLine, S::Focusable, S::Enabled}, {S::MultiLine}},
      {"T/Screen/Password", AccessRole::PasswordText, "Your password", "", {S::Editable}, {}},
      {"T/Screen/Power", AccessRole::ToggleButton, "ON", "", {S::Checkable, S::Checked}, {}},
      {"T/Screen/Far", AccessRole::PushButton, "Far away", "", {S::Visible}, {S::Showing}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const AccessNode* n = Named(*s, c.path);
    // A missing node ends the whole test, since the pointer is used right below; the softer checks
    // let the remaining cases run.
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->role, c.role);
    EXPECT_EQ(n->name, c.name);
    EXPECT_EQ(n->description, c.description);
    // Each control hangs directly under the panel, with no node in between.
    EXPECT_EQ(n->parent, panel->id);
    for (AccessState st : c.has) EXPECT_TRUE(n->states.Has(st)) << static_cast<int>(st);
    for (AccessState st : c.hasNot) EXPECT_FALSE(n->states.Has(st)) << static_cast<int>(st);
  }
  // The texts on buttons are their names, not nodes of their own; what is hidden is not listed.
  for (const char* path : {"T/Screen/SignIn/Text0", "T/Screen/Gone", "T/Screen/Card/Hint"}) {
    EXPECT_EQ(Named(*s, path), nullptr) << path;
  }
  // A secret field reads as one bullet per character, never as what was typed.
  const AccessNode* password = Named(*s, "T/Screen/Password");
  EXPECT_EQ(password->text.find("hunter"), std::string::npos);
  EXPECT_EQ(password->text, secret.shownText());
  EXPECT_FALSE(password->text.empty());
  // Extents are window pixels, y downward: the button above the field is higher on screen.
  EXPECT_LT(Named(*s, "T/Screen/SignIn")->extents.y, Named(*s, "T/Screen/Email")->extents.y);
  (void)offScreen;
}

// Each call to Changed compares with what the call before it saw and so sets the next baseline:
// after the label's new text the first call gives true and the second false.
TEST_F(AccessMirrorTest, CountsAsChangedOnlyWhenWhatAReaderReadsChanged) {
  TextLabel& label = Label(screen_->object(), "Status", "Quiet", {0, 0});
  Button& button = MakeButton("Go", {0, -300}, {"Go"});
  Frames(1);
  // Nothing has been seen before the first call, so it counts as a change.
  EXPECT_TRUE(mirror_.Changed(rt(), *input_));
  Frames(3);
  EXPECT_FALSE(mirror_.Changed(rt(), *input_)) << "a steady frame";
  // From here on no frame runs between a change and the call, so Changed has to notice it from the
  // objects' present state.
  label.SetText("A voice");
  EXPECT_TRUE(mirror_.Changed(rt(), *input_));
  EXPECT_FALSE(mirror_.Changed(rt(), *input_));
  input_->SetFocus(&button);
  EXPECT_TRUE(mirror_.Changed(rt(), *input_)) << "the focus moved";
  button.SetInteractable(false);
  EXPECT_TRUE(mirror_.Changed(rt(), *input_)) << "the button was disabled";
  button.object()->SetActive(false);
  EXPECT_TRUE(mirror_.Changed(rt(), *input_)) << "the button went away";
}

// Compares three builds of one mirror: the first with nothing before it, the second after one
// button left, one came and one was renamed and focused, the third after the focus moved on.
TEST_F(AccessMirrorTest, TellsAReaderWhatChangedAndKeepsIdsWithTheirControls) {
  Button& stay = MakeButton("Stay", {0, 300}, {"Stay"});
  Button& leave = MakeButton("Leave", {0, 0}, {"Leave"});
  auto first = Build();
  const auto firstEvents = AccessBridge::Changes(nullptr, *first);
  ASSERT_FALSE(firstEvents.empty());
  EXPECT_EQ(firstEvents.front().kind, AccessEvent::Kind::WindowActivated);
  const uint32_t stayId = Named(*first, "T/Screen/Stay")->id;
  const uint32_t leaveId = Named(*first, "T/Screen/Leave")->id;
  const uint32_t panel = Named(*first, "T/Screen")->id;

  // One button goes and another comes between the same two builds, the moment when a freed id
  // could be handed on by mistake.
  leave.object()->SetActive(false);
  Button& come = MakeButton("Come", {0, -300}, {"Come"});
  input_->SetFocus(&stay);
  // Child 0 is the label Text0, from which the button takes its name, so the new text must be told
  // as a NameChanged of the button.
  static_cast<TextLabel*>(stay.object()->child(0)->GetComponent<TextLabel>())->SetText("Stay here");
  auto second = Build();
  EXPECT_EQ(Named(*second, "T/Screen/Stay")->id, stayId);
  const uint32_t comeId = Named(*second, "T/Screen/Come")->id;
  EXPECT_NE(comeId, leaveId) << "an id is never given to another control";
  EXPECT_EQ(second->focused, stayId);

  const auto events = AccessBridge::Changes(first.get(), *second);
  // Child is 0 for events about the node itself. The on flag counts only for StateChanged; for
  // other kinds it is ignored. Which state changed is not compared here, unlike in the lambda told
  // below.
  auto has = [&](AccessEvent::Kind kind, uint32_t node, uint32_t child, bool on = false) {
    return std::any_of(events.begin(), events.end(), [&](const AccessEvent& e) {
      return e.kind == kind && e.node == node && e.child == child &&
             (kind != AccessEvent::Kind::StateChanged || e.on == on);
    });
  };
  EXPECT_TRUE(has(AccessEvent::Kind::ChildRemoved, panel, leaveId));
  EXPECT_TRUE(has(AccessEvent::Kind::ChildAdded, panel, comeId));
  EXPECT_TRUE(has(AccessEvent::Kind::NameChanged, stayId, 0));
  EXPECT_TRUE(has(AccessEvent::Kind::StateChanged, stayId, 0, true));
  EXPECT_TRUE(has(AccessEvent::Kind::Focused, stayId, 0));

  // The focus moving on turns the old one's focused state off.
  input_->SetFocus(&come);
  auto third = Build();
  const auto moved = AccessBridge::Changes(second.get(), *third);
  // Looks only at the Focused state, so a change of another state on the same node cannot satisfy
  // the check.
  auto told = [&](uint32_t node, bool on) {
    return std::any_of(moved.begin(), moved.end(), [&](const AccessEvent& e) {
      return e.kind == AccessEvent::Kind::StateChanged && e.state == AccessState::Focused &&
             e.node == node && e.on == on;
    });
  };
  EXPECT_TRUE(told(stayId, false));
  EXPECT_TRUE(told(comeId, true));
  // A screen that is the same again tells nothing.
  EXPECT_TRUE(AccessBridge::Changes(third.get(), *Build()).empty());
}

}  // namespace
}  // namespace gh::test
