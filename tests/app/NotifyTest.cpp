// Toasts (fade, overlap, the hand-off from worker threads) and the one-shot modal popup.
#include <gtest/gtest.h>

#include <thread>

#include "notify/ModalPopup.h"
#include "notify/Toaster.h"
#include "platform/core/SceneLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/TextInput.h"
#include "tests/app/AppFixture.h"

namespace gh::test {
namespace {

// Steps time through toasts and popups and checks what is visible at chosen moments. The toaster
// tests build a panel by hand; a toast fades in for half a second, stays for the time asked, then
// fades out for half a second, so one of 2 s takes about 3 s. Further requests wait for the one
// showing, and worker threads leave text in a slot that is read on a frame. The popup tests copy
// the shared template, and the last test compares rectangles in the real scenes.
class ToasterTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    Scene& scene = rt().scenes().CreateScene("Toasts");
    panel_ = &scene.CreateRoot("Panel");
    panel_->SetActive(false);
    picture_ = &panel_->AddComponent<Image>();
    // The colour channels differ from each other and from 1, so the tests can tell a fade that
    // changes only alpha from one that overwrites the colour.
    picture_->color = {0.2f, 0.2f, 0.3f, 0.9f};
    label_ = &panel_->AddChild("Text").AddComponent<TextLabel>();
    label_->color = {0.9f, 0.8f, 0.7f, 1.0f};
    SceneObject& o = scene.CreateRoot("Toaster");
    o.SetActive(false);
    toaster_ = &o.AddComponent<Toaster>();
    // Only the panel is given; the toaster has to find the label below it by itself, which the
    // first test checks.
    toaster_->txtPanel = panel_;
    o.SetActive(true);
    Frames(1);
  }
  SceneObject* panel_ = nullptr;
  Image* picture_ = nullptr;
  TextLabel* label_ = nullptr;
  Toaster* toaster_ = nullptr;
};

TEST_F(ToasterTest, FadesInStaysAndFadesOutThenRestoresTheText) {
  EXPECT_EQ(Toaster::toaster(), toaster_);
  EXPECT_EQ(toaster_->txt.get(), label_);
  toaster_->ShowToast("Story Deleted", 2);
  EXPECT_TRUE(panel_->activeSelf());
  EXPECT_EQ(label_->text, "Story Deleted");
  Seconds(0.25);
  // A quarter second into a half-second fade gives 0.25 / 0.5 = 0.5.
  EXPECT_NEAR(picture_->color.a, 0.5f, 0.05f);
  EXPECT_NEAR(label_->color.a, 0.5f, 0.05f);
  EXPECT_FLOAT_EQ(picture_->color.r, 0.2f);
  Seconds(0.3);
  EXPECT_FLOAT_EQ(label_->color.a, 1.0f);
  // This makes 0.25 + 0.3 + 2.2 = 2.75 s in all. The fade-out began near 2.5 s, so the panel is
  // still up but no longer opaque.
  Seconds(2.2);
  EXPECT_TRUE(panel_->activeSelf());
  EXPECT_LT(label_->color.a, 1.0f);
  Seconds(0.5);
  EXPECT_FALSE(panel_->activeSelf());
  EXPECT_FALSE(label_->enabled());
  // The alpha is put back after the fade; otherwise the next toast would take the faded value for
  // the label's own colour.
  EXPECT_FLOAT_EQ(label_->color.a, 1.0f);
  EXPECT_FLOAT_EQ(label_->color.g, 0.8f);
}

TEST_F(ToasterTest, AToastAskedForWhileAnotherIsUpWaitsAndGetsItsWholeTime) {
  toaster_->ShowToast("first", 2);
  Seconds(1.0);
  toaster_->ShowToast("second", 2);
  // The slot waits its turn as well: its text must not replace the first toast or overtake the
  // second.
  toaster_->toastString.Store("third");
  Seconds(0.1);
  EXPECT_EQ(label_->text, "first");
  Seconds(2.0);  // the first has ended (about 3 s in) and the second begins
  EXPECT_TRUE(panel_->activeSelf());
  EXPECT_EQ(label_->text, "second");
  // Now 1.0 + 0.1 + 2.0 + 2.8 = 5.9 s have passed. The second toast began near 3 s and ends near 6
  // s, so a time counted from when it was asked for would have ended it already.
  Seconds(2.8);  // the second is still fully up, a whole toast after it began
  EXPECT_EQ(label_->text, "second");
  EXPECT_TRUE(panel_->activeSelf());
  Seconds(0.4);
  EXPECT_EQ(label_->text, "third");
  // The third began near 6 s and is over near 9 s; this step reaches 9.5 s.
  Seconds(3.2);
  EXPECT_FALSE(panel_->activeSelf());
  EXPECT_FLOAT_EQ(label_->color.a, 1.0f);  // each toast gave back the colour it found
}

TEST_F(ToasterTest, WorkerThreadsHandOffThroughToastString) {
  std::thread a([&] { toaster_->toastStringLink()->Store("from a worker"); });
  // Joining each thread before the next one starts fixes the order, so the later text must be the
  // one left in the slot.
  a.join();
  std::thread b([&] { toaster_->toastString.Store("later text"); });
  b.join();
  // Storing only fills the slot; the panel does not change until the main thread runs a frame.
  EXPECT_FALSE(panel_->activeSelf());
  Frames(1);
  EXPECT_TRUE(panel_->activeSelf());
  EXPECT_EQ(label_->text, "later text");
  EXPECT_EQ(toaster_->toastString.Peek(), "");
  Seconds(3.2);
  EXPECT_FALSE(panel_->activeSelf());  // one toast of 2 s, not two
}

class ModalPopupTest : public AppTest {
 protected:
  // Sets the text before the fade starts. The caller does not own the popup, which removes itself
  // when its time is up, so tests that outlive it hold a Ref instead of the bare pointer.
  ModalPopup* Show(const std::string& text) {
    auto tmpl = rt().library().SharedTemplate("ModalPopup");
    EXPECT_TRUE(tmpl.ok());
    SceneObject* copy = tmpl->Instantiate(nullptr);
    ModalPopup* popup = copy->GetComponent<ModalPopup>();
    popup->SetText(text);
    popup->FadeInModal();
    return popup;
  }
};

TEST_F(ModalPopupTest, FadesInStaysFadesOutAndRemovesItself) {
  rt().scenes().CreateScene("Popups");
  ModalPopup* popup = Show("Camera access is needed");
  Ref<ModalPopup> ref(popup);
  EXPECT_EQ(ModalPopup::main(), popup);
  EXPECT_EQ(popup->modalTextMesh->text, "Camera access is needed");
  Seconds(0.4);
  EXPECT_FLOAT_EQ(popup->canvasGroup->alpha, 1.0f);
  Seconds(1.8);  // still within the two seconds shown
  EXPECT_FLOAT_EQ(popup->canvasGroup->alpha, 1.0f);
  // The Ref turns false when the popup is destroyed, so this waits for its real removal and not
  // just for an alpha of zero.
  ASSERT_TRUE(FramesUntil([&] { return !ref; }, 1.0));
  EXPECT_EQ(ModalPopup::main(), nullptr);
  auto lines = Log::TakeLines();
  EXPECT_TRUE(Logged(lines, LogLevel::Info, "Fading Completed"));
}

TEST_F(ModalPopupTest, ANewPopupReplacesTheOldOneAtOnce) {
  rt().scenes().CreateScene("Popups");
  Ref<ModalPopup> first(Show("first"));
  Seconds(0.5);
  // The first popup is still showing at 0.5 s. The empty text must also reach the label, in place
  // of any text from the template.
  ModalPopup* second = Show("");
  Frames(1);
  EXPECT_FALSE(first);
  EXPECT_EQ(ModalPopup::main(), second);
  EXPECT_EQ(second->modalTextMesh->text, "");
  Seconds(3.0);
  int completed = 0;
  for (const auto& l : Log::TakeLines()) completed += l.text == "Fading Completed";
  // Only the second popup runs to its end; the replaced one goes without logging a completed fade.
  EXPECT_EQ(completed, 1);
}

// The app's toast panels leave every control of their scene free, on every screen of it, so a
// toast never hides a button or a field the user may want while it is up.
TEST_F(AppTest, ToastsCoverNoControlOfTheirScene) {
  // Layout depends on the screen size, so a portrait size is set before the scenes load and the
  // rectangles are read.
  Canvas::SetScreenPixels(1080, 1920);
  for (const char* name : {"MenuScene", "LoginScene"}) {
    SCOPED_TRACE(name);
    Scene& scene = Load(name);
    Frames(1);
    Toaster* toaster = Toaster::toaster();
    ASSERT_NE(toaster, nullptr);
    ASSERT_TRUE(toaster->txtPanel);
    const Rect toast = LayoutRect::Of(*toaster->txtPanel)->worldRect();
    size_t controls = 0;
    // An explicit stack walks the whole tree. Inactive objects are not filtered out, so controls
    // on screens not showing now are tested too.
    std::vector<SceneObject*> todo;
    for (size_t i = 0; i < scene.rootCount(); ++i) todo.push_back(scene.root(i));
    while (!todo.empty()) {
      SceneObject* o = todo.back();
      todo.pop_back();
      // Children are pushed before the filter below, so a control nested in a plain container is
      // still reached.
      for (size_t i = 0; i < o->childCount(); ++i) todo.push_back(o->child(i));
      if (!o->GetComponent<Button>() && !o->GetComponent<TextInput>()) continue;
      const LayoutRect* rect = LayoutRect::Of(*o);
      if (!rect) continue;
      ++controls;
      const Rect r = rect->worldRect();
      // Two rectangles are apart when one lies wholly to the left, right, below or above the
      // other. Touching edges count as apart: a button ending at x = 400 does not overlap a toast
      // starting at 400.
      const bool apart = r.right() <= toast.x || toast.right() <= r.x || r.top() <= toast.y ||
                         toast.top() <= r.y;
      EXPECT_TRUE(apart) << o->Path() << " lies under the toast";
    }
    // Without this the test would pass on a scene where the walk found no controls at all.
    EXPECT_GT(controls, 5u);
  }
}

}  // namespace
}  // namespace gh::test
