/*
 * Pins down when component hooks run: on creation, activation, disabling, destruction and focus
 * changes, and what happens when the set of objects or frame hooks changes in the middle of a
 * frame. Probes write their hooks as "label:Hook" into the log returned by Calls(), while frame
 * calls are only counted in eachFrameCount. Tests change the scene, advance it with Frames(n) and
 * compare log and counts, so clearing the log at the right moment matters.
 */
#include <gtest/gtest.h>

#include <utility>

#include "tests/core/RuntimeFixture.h"

namespace gh::test {
namespace {

using Lines = std::vector<std::string>;

class LifecycleTest : public RuntimeTest {};

TEST_F(LifecycleTest, HooksRunInOrderAcrossTheFirstFrames) {
  Scene& scene = rt().scenes().CreateScene("S");
  Probe& a = AddProbe(scene, "a");
  // Created and Enabled run as soon as the probe is added to an active object; BeforeFirstFrame
  // waits for the first frame and is not repeated in the second.
  EXPECT_EQ(Calls(), (Lines{"a:Created", "a:Enabled"}));
  Frames(2);
  EXPECT_EQ(Calls(), (Lines{"a:Created", "a:Enabled", "a:BeforeFirstFrame"}));
  EXPECT_EQ(a.eachFrameCount, 2);
}

// A hook that registers or removes hooks while the hooks run (a camera opened by a tap).
struct ChangingHooks : FrameHooks {
  Runtime* rt = nullptr;
  FrameHooks* toAdd = nullptr;
  FrameHooks* toRemove = nullptr;
  int inputs = 0;
  void DeliverInput() override {
    ++inputs;
    // exchange empties the pointer before the call, so the change is made once and not again on
    // every later frame.
    if (toAdd) rt->AddFrameHooks(std::exchange(toAdd, nullptr));
    if (toRemove) rt->RemoveFrameHooks(std::exchange(toRemove, nullptr));
  }
};

TEST_F(LifecycleTest, HooksAddedOrRemovedDuringAPassTakeEffectSafely) {
  // The runtime is given plain pointers to these local objects, so those still registered must be
  // removed before the test returns, as the last two lines do.
  ChangingHooks first, added, removed;
  first.rt = &rt();
  first.toAdd = &added;
  first.toRemove = &removed;
  rt().AddFrameHooks(&first);
  rt().AddFrameHooks(&removed);
  Frames(1);  // `added` joins (growing the list under the pass), `removed` leaves before its turn
  EXPECT_EQ(first.inputs, 1);
  EXPECT_EQ(added.inputs, 0);
  EXPECT_EQ(removed.inputs, 0);
  Frames(2);
  // `first` ran in all three frames; `added` missed the one it joined in and so has two.
  EXPECT_EQ(first.inputs, 3);
  EXPECT_EQ(added.inputs, 2);
  EXPECT_EQ(removed.inputs, 0);
  rt().RemoveFrameHooks(&first);
  rt().RemoveFrameHooks(&added);
}

TEST_F(LifecycleTest, InactiveObjectsWaitUntilActivated) {
  Scene& scene = rt().scenes().CreateScene("S");
  SceneObject& parent = scene.CreateRoot("parent");
  parent.SetActive(false);
  SceneObject& child = parent.AddChild("child");
  // Under an inactive parent Created does not run yet, which leaves time to set the label before
  // the first hook writes it to the log.
  Probe& p = child.AddComponent<Probe>();
  p.label = "p";
  Frames(3);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(p.eachFrameCount, 0);
  EXPECT_FALSE(child.activeInHierarchy());
  // The child's own flag stays true; only the parent holds it back, so activating the parent is
  // enough.
  EXPECT_TRUE(child.activeSelf());

  parent.SetActive(true);
  EXPECT_EQ(Calls(), (Lines{"p:Created", "p:Enabled"}));
  Frames(1);
  EXPECT_EQ(Calls().back(), "p:BeforeFirstFrame");
  EXPECT_EQ(p.eachFrameCount, 1);

  // No frame passes between the two calls, yet both hooks are logged: disabling and enabling take
  // effect at once.
  parent.SetActive(false);
  parent.SetActive(true);
  EXPECT_EQ(Calls(), (Lines{"p:Created", "p:Enabled", "p:BeforeFirstFrame", "p:Disabled",
                            "p:Enabled"}))
      << "created and before-first-frame run once only";
}

TEST_F(LifecycleTest, ActivationWalksDepthFirstInChildOrder) {
  Scene& scene = rt().scenes().CreateScene("S");
  SceneObject& root = scene.CreateRoot("root");
  root.SetActive(false);
  for (const char* name : {"one", "two"}) {
    SceneObject& child = root.AddChild(name);
    child.AddComponent<Probe>().label = name;
    child.AddChild(std::string(name) + "-leaf").AddComponent<Probe>().label =
        std::string(name) + "-leaf";
  }
  // The root's probe is added last but logs first, so the order comes from the tree and not from
  // the order of adding. Each object finishes Created and Enabled before its children begin.
  root.AddComponent<Probe>().label = "root";
  root.SetActive(true);
  EXPECT_EQ(Calls(), (Lines{"root:Created", "root:Enabled", "one:Created", "one:Enabled",
                            "one-leaf:Created", "one-leaf:Enabled", "two:Created", "two:Enabled",
                            "two-leaf:Created", "two-leaf:Enabled"}));
}

TEST_F(LifecycleTest, DisablingDuringTheFrameSkipsTheRestOfThatFrame) {
  Scene& scene = rt().scenes().CreateScene("S");
  Probe& a = AddProbe(scene, "a");
  Probe& b = AddProbe(scene, "b");
  Frames(1);
  // `a` was added first and has its turn before `b`, so `b` is disabled in time and stays at 1.
  // The test relies on the callback running only once: if it ran again in the third frame, `b`
  // would miss that one too.
  a.onEachFrame = [&] { b.SetEnabled(false); };
  Frames(1);
  EXPECT_EQ(b.eachFrameCount, 1);
  EXPECT_EQ(Calls().back(), "b:Disabled");
  b.SetEnabled(true);
  Frames(1);
  EXPECT_EQ(b.eachFrameCount, 2);
}

// Reads the count at the end of the frame, while the destroyed probe is still allocated; after the
// frame the pointer would dangle. Both pointers must stay valid until the routine resumes.
Routine ReadFramesAtEndOfFrame(const Probe* probe, int* out) {
  co_await EndOfFrame{};
  *out = probe->eachFrameCount;
}

TEST_F(LifecycleTest, DestroyIsDeferredToTheEndOfTheFrame) {
  Scene& scene = rt().scenes().CreateScene("S");
  Probe& a = AddProbe(scene, "a");
  Probe& b = AddProbe(scene, "b");
  // A Ref does not keep the object alive, so it can show both that the object lasts through the
  // frame and that it is gone afterwards.
  Ref<SceneObject> bObject(b.object());
  Frames(1);
  Calls().clear();
  int bFrames = -1;
  a.StartRoutine(ReadFramesAtEndOfFrame(&b, &bFrames));
  a.onEachFrame = [&] {
    b.object()->Destroy();
    EXPECT_TRUE(bObject) << "still allocated during the frame";
    EXPECT_TRUE(Calls().empty()) << "no hook runs before the end of the frame";
  };
  Frames(1);
  EXPECT_EQ(bFrames, 1) << "a destroyed behaviour gets no further frame calls";
  EXPECT_EQ(Calls(), (Lines{"b:Disabled", "b:Destroyed"}));
  EXPECT_FALSE(bObject);
  EXPECT_TRUE(bObject.expired());
  // Only the root object of `a` is left in the scene.
  EXPECT_EQ(scene.rootCount(), 1u);
}

TEST_F(LifecycleTest, ObjectsAddedDuringAFrameJoinTheNextOne) {
  Scene& scene = rt().scenes().CreateScene("S");
  Probe& a = AddProbe(scene, "a");
  Probe* added = nullptr;
  // The new probe is added while the frame is under way, so it gets no call until the next one.
  // The final count of 1 needs this callback to run once; a second run would point `added` at a
  // newer probe.
  a.onEachFrame = [&] { added = &AddProbe(scene, "late"); };
  Frames(1);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->eachFrameCount, 0);
  Frames(1);
  EXPECT_EQ(added->eachFrameCount, 1);
}

TEST_F(LifecycleTest, FocusChangesReachOnlyLiveComponents) {
  Scene& scene = rt().scenes().CreateScene("S");
  AddProbe(scene, "on");
  Probe& off = AddProbe(scene, "off");
  off.SetEnabled(false);
  // Disabling `off` has just been logged; clearing leaves only what the focus change causes.
  Calls().clear();
  rt().SetFocus(false);
  EXPECT_EQ(Calls(), (Lines{"on:Blur"}));
}

}  // namespace
}  // namespace gh::test
