/*
 * Checks the order and lifetime of event listeners, and the bounds, queue and repeatability of
 * random draws. Each test builds its own Event or RandomSource, and the sources have fixed seeds,
 * so no state passes between tests and a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/core/Event.h"
#include "platform/core/RandomSource.h"

namespace gh {
namespace {

struct Owner : Trackable {};

TEST(EventTest, SceneListenersComeFirstAndSurviveRemoveAll) {
  Event<int> event;
  std::vector<std::string> calls;
  // The run-time listener is added first on purpose: the expected order comes from the kind of
  // listener, not from the order of adding.
  event.AddListener([&](int v) { calls.push_back("run-time " + std::to_string(v)); });
  event.AddSceneListener([&](int v) { calls.push_back("scene " + std::to_string(v)); });
  event.Raise(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"scene 1", "run-time 1"}));

  event.RemoveAllListeners();
  calls.clear();
  event.Raise(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"scene 2"}));
}

TEST(EventTest, ListenersOfDestroyedOwnersAreSkipped) {
  Event<> event;
  int calls = 0;
  auto owner = std::make_unique<Owner>();
  event.AddListener(owner.get(), [&] { ++calls; });
  event.Raise();
  owner.reset();
  event.Raise();
  EXPECT_EQ(calls, 1);
  // Nobody removed the listener; its owner's end alone takes it out of the count.
  EXPECT_EQ(event.runtimeListenerCount(), 0u);
}

TEST(EventTest, ListenersAddedWhileRaisingWaitForTheNextRaise) {
  Event<> event;
  int late = 0;
  // Each raise adds one more listener. The second raise calls the one added by the first, while
  // its own waits, so late is 1 and not 2.
  event.AddListener([&] { event.AddListener([&] { ++late; }); });
  event.Raise();
  EXPECT_EQ(late, 0);
  event.Raise();
  EXPECT_EQ(late, 1);
}

TEST(RandomSourceTest, BoundsOfEveryKindOfDraw) {
  RandomSource random(42);
  bool sawLo = false, sawTopInt = false;
  for (int i = 0; i < 2000; ++i) {
    int n = random.Range(0, 4);
    ASSERT_GE(n, 0);
    ASSERT_LT(n, 4);
    sawLo |= n == 0;
    sawTopInt |= n == 3;
  }
  EXPECT_TRUE(sawLo && sawTopInt);
  EXPECT_EQ(random.Range(7, 7), 7) << "equal bounds give the bound";
  // With the bounds reversed the first one is returned, as with equal bounds.
  EXPECT_EQ(random.Range(7, 3), 7);
  for (int i = 0; i < 2000; ++i) {
    float f = random.Range(-1.0f, 1.0f);
    ASSERT_GE(f, -1.0f);
    ASSERT_LE(f, 1.0f);
  }
  EXPECT_EQ(random.Range(2.5f, 2.5f), 2.5f);
}

TEST(RandomSourceTest, QueuedValuesComeFirstAndChanceIsStrict) {
  RandomSource random(1);
  // Values leave in the order queued: 3 for the whole-number draw, 0.25 for the float, then 0.5
  // and 0.49 for the two chances. Against a chance of 0.5 only 0.49 is below it and succeeds.
  for (double v : {3.0, 0.25, 0.5, 0.49}) random.Queue(v);
  EXPECT_EQ(random.Range(0, 10), 3);
  EXPECT_EQ(random.Range(0.0f, 1.0f), 0.25f);
  EXPECT_FALSE(random.Chance(0.5f)) << "a draw equal to the chance fails";
  EXPECT_TRUE(random.Chance(0.5f));
  EXPECT_EQ(random.queuedCount(), 0u);
}

TEST(RandomSourceTest, TheSameSeedGivesTheSameDraws) {
  RandomSource a(99), b(99);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a.Range(0, 1000000), b.Range(0, 1000000));
}

}  // namespace
}  // namespace gh
