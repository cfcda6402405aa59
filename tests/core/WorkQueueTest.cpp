// The work queue: the order work runs in, what each way of stopping does with work not yet
// run, delayed work, and waits that end when the queue stops.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/WorkQueue.h"

namespace gh::test {
namespace {

using namespace std::chrono_literals;

// Counts, when destroyed, whether the work that held it ran.
struct RunMark {
  RunMark(std::atomic<int>& ran, std::atomic<int>& dropped) : ran(ran), dropped(dropped) {}
  // A copy would count the same piece of work twice.
  RunMark(const RunMark&) = delete;
  // Picks one of the two counters by reference and raises it, so a mark is counted once, when its
  // last holder goes.
  ~RunMark() { ++(done ? ran : dropped); }
  std::atomic<int>& ran;
  std::atomic<int>& dropped;
  bool done = false;
};

// Posts a piece that blocks until released, then `count` marked pieces behind it.
struct BlockedQueue {
  std::promise<void> release;
  std::atomic<int> ran{0}, dropped{0};
  // Works once per object, because a promise hands out its future a single time and throws on a
  // second request.
  void Fill(WorkQueue& queue, int count) {
    std::shared_future<void> gate = release.get_future().share();
    std::promise<void> started;
    queue.Post([gate, &started] {
      started.set_value();
      gate.wait();
    });
    // Waits until the worker is inside the blocking piece. Otherwise a stop could find that piece
    // still waiting and treat it like the marked ones.
    started.get_future().wait();
    for (int i = 0; i < count; ++i) {
      auto mark = std::make_shared<RunMark>(ran, dropped);
      // Once this turn of the loop ends, the posted closure holds the mark alone, so the mark's
      // end tells what became of the closure.
      queue.Post([mark] { mark->done = true; });
    }
  }
};

// The vector needs no lock: one worker writes it, and the queue is drained and gone at the end of
// the inner block, before the test reads.
TEST(WorkQueueTest, OneThreadRunsWorkInTheOrderPosted) {
  std::vector<int> order;
  {
    WorkQueue queue(1, WorkQueue::AtStop::Drain);
    for (int i = 0; i < 200; ++i) queue.Post([&order, i] { order.push_back(i); });
  }
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
}

TEST(WorkQueueTest, StoppingDrainsOrDiscardsWhatIsNotStarted) {
  struct Case {
    WorkQueue::AtStop atStop;
    int ran, dropped;
  };
  for (const Case& c : {Case{WorkQueue::AtStop::Drain, 5, 0}, Case{WorkQueue::AtStop::Discard, 0, 5}}) {
    BlockedQueue blocked;
    auto queue = std::make_unique<WorkQueue>(1, c.atStop);
    blocked.Fill(*queue, 5);
    // Stop waits for the running piece, which is blocked until the test releases it, so it has to
    // be called from another thread.
    std::thread stopper([&] { queue->Stop(); });
    std::this_thread::sleep_for(100ms);  // Stop has begun: later posts are refused
    std::atomic<int> late{0};
    // Both counters are the same variable, so 1 means destroyed, whether run or not. The worker is
    // still blocked here, so it cannot have run.
    auto lateMark = std::make_shared<RunMark>(late, late);
    queue->Post([lateMark] { lateMark->done = true; });
    // Gives up the test's own hold; if the queue had kept the closure, the count would still be 0.
    lateMark.reset();
    EXPECT_EQ(late.load(), 1) << "work posted after Stop began is destroyed at once";
    blocked.release.set_value();
    stopper.join();
    EXPECT_EQ(blocked.ran.load(), c.ran);
    EXPECT_EQ(blocked.dropped.load(), c.dropped);
    EXPECT_FALSE(queue->Busy());
  }
}

TEST(WorkQueueTest, SeveralThreadsRunWorkSideBySide) {
  std::atomic<int> waiting{0};
  std::promise<void> allThree;
  std::shared_future<void> met = allThree.get_future().share();
  WorkQueue queue(3, WorkQueue::AtStop::Drain);  // stops before what its work refers to goes
  for (int i = 0; i < 3; ++i) {
    queue.Post([&] {
      // Only the last to arrive sees 3, so the promise is set once; setting it again would throw.
      if (++waiting == 3) allThree.set_value();
      met.wait();  // only returns when all three run at once
      EXPECT_TRUE(queue.IsWorkerThread());
    });
  }
  EXPECT_EQ(met.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(queue.IsWorkerThread());
}

TEST(WorkQueueTest, DelayedWorkRunsWhenDueAndNotAfterStop) {
  WorkQueue queue(1, WorkQueue::AtStop::Drain);
  std::mutex mutex;
  std::vector<std::string> order;
  // Called on the worker while the test also reads the list, hence the lock.
  auto note = [&](std::string what) {
    std::lock_guard lock(mutex);
    order.push_back(std::move(what));
  };
  // Taken before the work is posted, so the time measured cannot come out shorter than the delay.
  const auto start = std::chrono::steady_clock::now();
  std::promise<std::chrono::steady_clock::duration> ranAt;
  // The pieces are posted in the reverse of the order they fall due, so the result cannot come
  // from posting order.
  queue.PostAfter(60ms, [&] {
    note("late");
    ranAt.set_value(std::chrono::steady_clock::now() - start);
  });
  queue.PostAfter(30ms, [&] { note("soon"); });
  queue.Post([&] { note("now"); });
  // "late" is noted before the promise is set, so the list is complete once this returns.
  EXPECT_GE(ranAt.get_future().get(), 60ms);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<std::string>{"now", "soon", "late"}));
  }
  std::atomic<int> ran{0}, dropped{0};
  auto mark = std::make_shared<RunMark>(ran, dropped);
  // Due long after the test is over: if Stop waited for it, the mark would be counted as run.
  queue.PostAfter(10s, [mark] { mark->done = true; });
  mark.reset();
  queue.Stop();
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(dropped.load(), 1) << "delayed work not yet due is destroyed unrun, even when draining";
}

TEST(WorkQueueTest, PauseEndsEarlyWhenTheQueueStops) {
  auto queue = std::make_unique<WorkQueue>(1, WorkQueue::AtStop::Discard);
  std::promise<bool> paused;
  std::promise<void> started;
  queue->Post([&] {
    started.set_value();
    paused.set_value(queue->Pause(60s));
  });
  // Makes sure the worker has taken the piece, so that Stop meets a pause rather than work not yet
  // started.
  started.get_future().wait();
  EXPECT_TRUE(queue->Busy());
  const auto before = std::chrono::steady_clock::now();
  queue->Stop();
  // Far below the 60 s asked for, which shows the pause was cut short, yet wide enough for a slow
  // machine.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
  EXPECT_FALSE(paused.get_future().get());
  EXPECT_TRUE(WorkQueue(1, WorkQueue::AtStop::Drain).Pause(1ms)) << "a full pause says so";
}

}  // namespace
}  // namespace gh::test
