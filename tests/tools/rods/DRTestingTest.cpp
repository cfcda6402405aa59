// The rods' test rig and the rotation routines both rigs share.
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/RandomSource.h"
#include "platform/core/Runtime.h"
#include "platform/device/ScreenOrientation.h"
#include "platform/ui/LayoutRect.h"
#include "tests/tools/rods/ToolTestRuntime.h"
#include "tools/rods/DRTesting.h"

namespace gh::test {
namespace {

// Tests build a rig with MakeRig(), start motions by key or by direct call, and read the results
// from the rig's public fields and from the rods themselves.
class DRTestingTest : public ToolTestRuntime {
 protected:
  // May be called again in one test once the previous rig has been destroyed. The rig's fields are
  // filled while its object is still inactive, so they are in place when Activate(root) starts it.
  void MakeRig(float leftAngle = 0, float rightAngle = 0) {
    SceneObject& root = NewObject("Rig");
    SceneObject& l = NewObject("Left", &root);
    SceneObject& r = NewObject("Right", &root);
    left = &l.AddComponent<LayoutRect>();
    right = &r.AddComponent<LayoutRect>();
    left->SetRotation(leftAngle);
    right->SetRotation(rightAngle);
    Activate(l);
    Activate(r);
    rig = &root.AddComponent<DRTesting>();
    rig->rodLeft = left;
    rig->rodRight = right;
    rig->minRotation = 5;
    rig->maxRotation = 60;
    Activate(root);
    Frames(1);  // start-up reads the rods' angles
  }
  // Frames until neither rotation routine runs (at most `limit`); the count.
  int Settle(int limit = 5000) {
    // Returns `limit` when a routine is still running, so a caller that cares must check the
    // count. Only the newest routine of each rod is watched, because the handles hold no older
    // ones.
    int n = 0;
    while (n < limit && (rig->rotateRodLeft.IsRunning() || rig->rotateRodRight.IsRunning())) {
      Frames(1);
      ++n;
    }
    return n;
  }

  // Set by MakeRig() and valid until that rig is destroyed; the scene owns the components.
  DRTesting* rig = nullptr;
  LayoutRect* left = nullptr;
  LayoutRect* right = nullptr;
};

TEST_F(DRTestingTest, StartUpOnlyReadsTheRodsAngles) {
  MakeRig(30, 350);
  EXPECT_EQ(rig->currentAngleLeft.z, 30);
  EXPECT_EQ(rig->currentAngleRight.z, 350) << "as the rod reports it, in [0, 360)";
  EXPECT_EQ(Runtime::Get().services().Get<ScreenOrientation>().requested(), Orientation::Portrait);
  EXPECT_TRUE(Runtime::Get().services().Get<ScreenOrientation>().autoRotateToPortrait);
}

TEST_F(DRTestingTest, KeysDownInOneFrameTurnTheRodsInQWERorderEachWithItsOwnAmount) {
  MakeRig();
  // The keys are pressed in the reverse of the order in which they are handled. If press order
  // counted, Q would draw the 40 and send the right rod to -40, which the last check would catch.
  for (double a : {10, 20, 30, 40}) rt().random().Queue(a);
  for (Key k : {Key::R, Key::E, Key::W, Key::Q}) Press(k);
  Frames(1);
  EXPECT_EQ(rt().random().queuedCount(), 0u) << "one amount per key";
  // R comes last with the fourth amount: both rods +40 from where they are (a hair past 0).
  EXPECT_NEAR(rig->targetAngleLeft.z, 40, 0.1);
  EXPECT_NEAR(rig->targetAngleRight.z, 40, 0.1);
}

TEST_F(DRTestingTest, EachKeyIsOneOfTheFourMotionsAndAHeldKeyDoesNotRepeat) {
  struct Case {
    Key key;
    float left, right;
  };
  for (Case c : {Case{Key::Q, 1, -1}, Case{Key::W, -1, 1}, Case{Key::E, -1, -1},
                 Case{Key::R, 1, 1}}) {
    SCOPED_TRACE(KeyName(c.key));
    MakeRig();
    rt().random().Queue(25);
    Press(c.key);
    Frames(1);
    EXPECT_EQ(rig->targetAngleLeft.z, 25 * c.left);
    EXPECT_EQ(rig->targetAngleRight.z, 25 * c.right);
    // A spare amount that a repeated motion would draw, taking the count to 0.
    rt().random().Queue(25);
    Frames(20);
    EXPECT_EQ(rt().random().queuedCount(), 1u) << "held down: no second motion";
    Release(c.key);
    Frames(1);
    // Uses up the spare amount. Left in the queue, it would make the next case count 2 instead of
    // 1.
    rt().random().Range(0.0f, 1.0f);
    // A rig left alive would answer the next case's key too and draw an amount of its own.
    rig->object()->Destroy();
    Frames(1);
  }
}

// The target is start plus amount, held within -90 to 90: 0 + 120 becomes 90, and 10 + 35 stays
// 45. When the rod is already there, the routine finishes inside the call that starts it.
TEST_F(DRTestingTest, ARotationStopsAtTheSwingLimitAndRestsWithinThresholdOfItsTarget) {
  struct Case {
    const char* name;
    float start;
    float amount;
    float target;
    bool turns;
  };
  const Case cases[] = {
      {"beyond the upper limit", 0, 120, 90, true},
      {"beyond the lower limit", 0, -120, -90, true},
      {"within the limits", 10, 35, 45, true},
      {"already at the limit", 90, 30, 90, false},
      {"an amount of 0", 20, 0, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeRig(c.start, 0);
    rig->RotateRodLeft(c.amount);
    EXPECT_EQ(rig->targetAngleLeft.z, c.target);
    EXPECT_EQ(rig->rotateRodLeft.IsRunning(), c.turns) << "ends in its first step";
    Settle();
    EXPECT_EQ(rig->currentAngleLeft.z, c.target) << "the record snaps to the target";
    // The rod reports angles in [0, 360), so a rod resting near -90 reads about 270 and has to be
    // brought back by 360 before it is compared.
    const float rest = left->rotation() > 180 ? left->rotation() - 360 : left->rotation();
    if (c.turns) {
      EXPECT_LT(std::fabs(rest - c.target), rig->threshold);
      EXPECT_NE(rest, c.target) << "the rod is not turned for the snap";
    } else {
      EXPECT_EQ(rest, c.start) << "not turned at all";
    }
    rig->object()->Destroy();
    Frames(1);
  }
}

TEST_F(DRTestingTest, BothRodsStepOneSharedRateThatEveryNewRotationResets) {
  MakeRig(90, 0);
  // The first step runs inside this call and brings the rate to 0.01; the ten frames below add
  // 0.10.
  rig->RotateRodRight(60);
  Frames(10);
  EXPECT_NEAR(rig->smoothRate, 0.11f, 1e-5) << "0.01 at the start, then 0.01 a frame";
  const float before = rig->currentAngleRight.z;
  rig->RotateRodLeft(30);  // the left rod sits at the limit: ends at once, resets the rate
  EXPECT_FALSE(rig->rotateRodLeft.IsRunning());
  EXPECT_EQ(rig->smoothRate, 0);
  Frames(1);
  EXPECT_NEAR(rig->smoothRate, 0.01f, 1e-6);
  EXPECT_NEAR(rig->currentAngleRight.z - before, (60 - before) * 0.01f * 0.01f, 1e-4)
      << "the right rod slowed down";

  // Each call resets the rate to 0 and takes its own first step, so it stands at 0.01 after the
  // second call. Three live routines over five frames then add 0.15, giving 0.16.
  rig->RotateRodLeft(-30);
  rig->RotateRodRight(-30);
  Frames(5);
  EXPECT_NEAR(rig->smoothRate, 0.01f + 5 * 0.03f, 1e-5)
      << "the two new routines and the older right one each add 0.01 a frame";
  const int frames = Settle();
  EXPECT_LT(frames, 5000);
  EXPECT_NEAR(rig->smoothRate, 1.02f, 0.006) << "tops out just above 1.01";
}

TEST_F(DRTestingTest, ANewRotationWhileOneRunsRetargetsBothRoutines) {
  MakeRig();
  rig->RotateRodLeft(40);
  Frames(30);
  // A copy of the handle, since the next call puts the new routine in the rig's field.
  const RoutineHandle first = rig->rotateRodLeft;
  // The rod has turned only about 2 degrees by now, so the new target is near -48, measured from
  // the current angle and not from the old target of 40.
  rig->RotateRodLeft(-50);
  const float target = rig->targetAngleLeft.z;
  EXPECT_LT(target, 0);
  Settle();
  EXPECT_FALSE(first.IsRunning()) << "the older routine went on to the new target and ended";
  EXPECT_EQ(rig->currentAngleLeft.z, target);
}

}  // namespace
}  // namespace gh::test
