/*
 * Drives coroutines through a runtime stepped by hand and checks the exact frame in which a wait
 * resumes. The coroutines are free functions that write frame numbers, step counts or labels
 * through pointers into the test's locals, so a test can read the outcome straight after
 * Frames(n). They are started on one probe, made on first use, and stopping its routines or
 * destroying its object ends them. StartRoutine runs the body up to its first unmet wait before it
 * returns, so the expected counts include that first step.
 */
#include <gtest/gtest.h>

#include "tests/core/RuntimeFixture.h"

namespace gh::test {
namespace {

class RoutineTest : public RuntimeTest {
 protected:
  // The first call runs a frame, so it must come before a test reads the clock; later calls return
  // the same probe and leave the clock alone.
  Probe& probe() {
    if (!probe_) {
      probe_ = &AddProbe(rt().scenes().CreateScene("S"), "p");
      Frames(1);  // the probe's first frame is behind us: frame 1, time 0.01
    }
    return *probe_;
  }
  Probe* probe_ = nullptr;
};

// Notes the frame once before waiting and once after each wait: started in frame 1 with two waits,
// it leaves 1, 2, 3 and ends in frame 3.
Routine RecordSteps(Probe* p, std::vector<uint64_t>* frames, int waits) {
  frames->push_back(Runtime::Get().clock().frame());
  for (int i = 0; i < waits; ++i) {
    co_await NextFrame{};
    frames->push_back(Runtime::Get().clock().frame());
  }
  (void)p;
}

TEST_F(RoutineTest, FirstStepRunsInsideTheStartCall) {
  std::vector<uint64_t> frames;
  RoutineHandle h = probe().StartRoutine(RecordSteps(&probe(), &frames, 2));
  EXPECT_EQ(frames, (std::vector<uint64_t>{1}));
  EXPECT_TRUE(h.IsRunning());
  Frames(2);
  EXPECT_EQ(frames, (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_FALSE(h.IsRunning());
}

Routine WaitThenRecord(double seconds, uint64_t* resumedAt) {
  co_await WaitSeconds{seconds};
  *resumedAt = Runtime::Get().clock().frame();
}

// A wait ends at the first frame whose time has reached the deadline: 0.011 s is not over after
// one step (0.01) but is after two (0.02). Zero seconds still costs a frame.
TEST_F(RoutineTest, SecondWaitsResumeAtTheFirstFrameTheTimeHasPassed) {
  struct Case {
    double seconds;
    uint64_t framesLater;
  };
  // The fixed step is 0.01 s.
  const Case cases[] = {{0.0, 1}, {0.001, 1}, {0.01, 1}, {0.011, 2}, {0.05, 5}, {1.0, 100}};
  Probe& p = probe();
  for (const Case& c : cases) {
    uint64_t resumedAt = 0;
    const uint64_t start = rt().clock().frame();
    p.StartRoutine(WaitThenRecord(c.seconds, &resumedAt));
    // One frame more than expected is run, so a wait that ends a frame late records its wrong
    // frame instead of leaving 0.
    Frames(static_cast<int>(c.framesLater) + 1);
    EXPECT_EQ(resumedAt, start + c.framesLater) << "a wait of " << c.seconds << " s";
  }
}

Routine WaitForFlag(const bool* flag, int* steps) {
  co_await WaitUntil([flag] { return *flag; });
  ++*steps;
  co_await WaitWhile([flag] { return *flag; });
  ++*steps;
}

TEST_F(RoutineTest, ConditionWaitsAreTestedOncePerFrame) {
  bool flag = false;
  int steps = 0;
  probe().StartRoutine(WaitForFlag(&flag, &steps));
  Frames(3);
  EXPECT_EQ(steps, 0);
  flag = true;
  // WaitUntil passes in this frame and WaitWhile is tested straight after it; the flag is still
  // true, so steps stops at 1.
  Frames(1);
  EXPECT_EQ(steps, 1);
  flag = false;
  Frames(1);
  EXPECT_EQ(steps, 2);

  // A condition already met goes on inside the start call.
  flag = true;
  steps = 0;
  probe().StartRoutine(WaitForFlag(&flag, &steps));
  EXPECT_EQ(steps, 1);
}

Routine EndOfFrameStep(std::vector<std::string>* order) {
  co_await EndOfFrame{};
  order->push_back("end of frame");
}

Routine NextFrameStep(std::vector<std::string>* order) {
  co_await NextFrame{};
  order->push_back("routine step");
}

TEST_F(RoutineTest, EndOfFrameWaitsComeAfterTheRoutineStep) {
  std::vector<std::string> order;
  // Started first on purpose: start order alone would give the opposite result.
  probe().StartRoutine(EndOfFrameStep(&order));
  probe().StartRoutine(NextFrameStep(&order));
  Frames(1);
  EXPECT_EQ(order, (std::vector<std::string>{"routine step", "end of frame"}));
}

// Counts before it waits, so the start call gives 1 and two frames make 3.
Routine Forever(int* steps) {
  for (;;) {
    ++*steps;
    co_await NextFrame{};
  }
}

TEST_F(RoutineTest, StopAllAndDestructionEndRoutines) {
  int a = 0, b = 0;
  probe().StartRoutine(Forever(&a));
  probe().StartRoutine(Forever(&b));
  Frames(2);
  EXPECT_EQ(a, 3);
  probe().StopAllRoutines();
  Frames(2);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 3);

  probe().StartRoutine(Forever(&a));
  // The start call already took a from 3 to 4; destroying the object before the next frame keeps
  // it there.
  probe().object()->Destroy();
  Frames(3);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(rt().routines().runningCount(), 0u);
}

Routine StopsItself(Probe* p, int* steps) {
  ++*steps;
  // The stop does not cut the body off here: it runs on to the co_await and is not resumed, so the
  // second increment is not reached.
  p->StopAllRoutines();
  co_await NextFrame{};
  ++*steps;
}

TEST_F(RoutineTest, ARoutineThatStopsItselfRunsOnlyToItsNextWait) {
  int steps = 0;
  probe().StartRoutine(StopsItself(&probe(), &steps));
  Frames(2);
  EXPECT_EQ(steps, 1);
}

Routine Parent(Probe* p, std::vector<std::string>* order) {
  order->push_back("parent starts");
  // The child records nothing before its own wait, so "parent waits" directly follows "parent
  // starts".
  RoutineHandle child = p->StartRoutine(NextFrameStep(order));
  order->push_back("parent waits");
  co_await WaitFor{child};
  order->push_back("parent ends");
}

TEST_F(RoutineTest, RoutinesStartedInsideRoutinesAndWaitedFor) {
  std::vector<std::string> order;
  probe().StartRoutine(Parent(&probe(), &order));
  EXPECT_EQ(order, (std::vector<std::string>{"parent starts", "parent waits"}));
  Frames(1);
  EXPECT_EQ(order.back(), "parent ends") << "the child ends earlier in the same routine step";
}

TEST_F(RoutineTest, RoutinesStartedByName) {
  // The name is the one given to RoutineByName in Probe::Describe. Stopping it during its wait
  // drops the "Blink end" line.
  probe().StartRoutine("Blink");
  EXPECT_EQ(Calls().back(), "p:Blink start");
  probe().StopRoutine("Blink");
  Frames(2);
  EXPECT_EQ(Calls().back(), "p:Blink start");

  EXPECT_FALSE(probe().StartRoutine("NoSuchRoutine"));
  auto lines = Log::TakeLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().level, LogLevel::Error);
}

}  // namespace
}  // namespace gh::test
