#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/HandOffSlot.h"
#include "platform/core/MainThreadQueue.h"

namespace gh {
namespace {

TEST(HandOffSlotTest, ASecondStoreReplacesTheFirstAndTakeClears) {
  HandOffSlot<std::string> slot;
  slot.Store("LoginScene");
  slot.Store("MenuScene");
  EXPECT_EQ(slot.Take(), "MenuScene");
  EXPECT_EQ(slot.Take(), "");
}

// Writers store increasing numbers; the reader's takes must never go backwards, and the last
// stored value must be found by a take after the writers are done.
TEST(HandOffSlotTest, NoValueIsLostBetweenStoreAndTake) {
  HandOffSlot<int> slot;
  constexpr int kWrites = 20000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; i <= kWrites; ++i) slot.Store(i);
    done = true;
  });
  int last = 0;
  while (!done) {
    int v = slot.Take();
    if (v != 0) {
      ASSERT_GT(v, last);
      last = v;
    }
  }
  writer.join();
  int v = slot.Take();
  if (v != 0) last = v;
  EXPECT_EQ(last, kWrites);
}

TEST(MainThreadQueueTest, WorkPostedFromThreadsRunsInOrderOnTheCaller) {
  std::vector<int> ran;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&ran, t] {
      for (int i = 0; i < 100; ++i) PostToMainThread([&ran, t, i] { ran.push_back(t * 1000 + i); });
    });
  }
  for (auto& t : threads) t.join();
  // Work posted while running waits for the next call.
  PostToMainThread([&] { PostToMainThread([&] { ran.push_back(-1); }); });
  EXPECT_EQ(MainThreadQueue::Get().RunPending(), 401u);
  EXPECT_EQ(ran.size(), 400u);
  for (int t = 0; t < 4; ++t) {
    int previous = -1;
    for (int v : ran) {
      if (v / 1000 != t) continue;
      EXPECT_GT(v, previous);
      previous = v;
    }
  }
  EXPECT_EQ(MainThreadQueue::Get().RunPending(), 1u);
  EXPECT_EQ(ran.back(), -1);
}

}  // namespace
}  // namespace gh
