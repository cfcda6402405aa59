// Frame overhead of the runtime, allocations in steady frames (made on the main thread), and
// scene-file loading.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneLibrary.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Schema.h"

#include "bench/common/AllocationCounter.h"

namespace gh {
namespace {

// Does next to nothing per frame, so the time measured is the runtime's own overhead. Describe
// makes weight and label settable by the names that SceneText writes under "fields".
class Ticker : public Behaviour {
 public:
  int ticks = 0;
  int weight = 0;
  std::string label;
  static void Describe(SchemaBuilder<Ticker>& s) {
    s.Field("weight", &Ticker::weight).Field("label", &Ticker::label);
  }
  // Never finishes: each pass suspends until the next frame, so a started routine is there to be
  // resumed in every measured frame.
  Routine WaitFrames() {
    for (;;) co_await NextFrame{};
  }

 protected:
  void OnEachFrame() override { ++ticks; }
};

// Scene text refers to the component by the name "Ticker", so it has to be registered before
// anything is parsed. Each benchmark function calls this on entry, and the library may enter a
// function several times while it settles the iteration count.
std::unique_ptr<Runtime> MakeRuntime() {
  ComponentRegistry::Global().Add<Ticker>("Ticker");
  Log::SetEcho(false);
  RuntimeOptions options;
  options.fixedStep = 1.0 / 60.0;
  return std::make_unique<Runtime>(options);
}

void BM_FrameWithBehavioursAndRoutines(benchmark::State& state) {
  const int behaviours = static_cast<int>(state.range(0));
  const int routines = static_cast<int>(state.range(1));
  auto rt = MakeRuntime();
  Scene& scene = rt->scenes().CreateScene("Bench");
  std::vector<Ticker*> tickers;
  for (int i = 0; i < behaviours; ++i) {
    tickers.push_back(&scene.CreateRoot("o" + std::to_string(i)).AddComponent<Ticker>());
  }
  for (int i = 0; i < routines; ++i) {
    // Routines are dealt out in turn: with 10000 and 1000 the first 1000 objects get one each,
    // with 1 and 10000 a single object holds them all. At least one behaviour is needed, or the
    // remainder would divide by zero.
    Ticker* t = tickers[static_cast<size_t>(i) % tickers.size()];
    t->StartRoutine(t->WaitFrames());
  }
  for (int i = 0; i < 10; ++i) rt->RunFrame();  // warm up: the frame order is built

  // Read after the warm-up, so that one-time set-up is left out of the steady figure.
  const uint64_t before = ThreadAllocationCount();
  for (auto _ : state) rt->RunFrame();
  const uint64_t made = ThreadAllocationCount() - before;
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
  state.counters["behaviours"] = behaviours;
  state.counters["routines"] = routines;
}
// Behaviours with some routines, behaviours alone, then routines on a single object. The first
// case less the second shows roughly what 1000 routines cost.
BENCHMARK(BM_FrameWithBehavioursAndRoutines)
    ->Args({10000, 1000})
    ->Args({10000, 0})
    ->Args({1, 10000})
    ->Unit(benchmark::kMicrosecond);

std::string SceneText(int objects) {
  // Ten roots with nested children, every object with a configured component.
  std::string text = R"({"objects": [)";
  int made = 0;
  for (int r = 0; r < 10; ++r) {
    text += r ? "," : "";
    text += R"({"name": "Root)" + std::to_string(r) +
            R"(", "components": [{"type": "Ticker", "fields": {"weight": 1}}], "children": [)";
    ++made;
    // The root counts as one of its share, hence the minus one: for 1000 objects, 10 roots with 99
    // children each. A count that is not a multiple of ten is rounded down: 25 gives 10 roots with
    // one child each, 20 objects.
    for (int c = 0; made < objects && c < objects / 10 - 1; ++c, ++made) {
      text += c ? "," : "";
      text += R"({"name": "Item)" + std::to_string(c) +
              R"(", "active": true, "components": [{"type": "Ticker", "fields": {"weight": )" +
              std::to_string(c) + R"(, "label": "panel )" + std::to_string(c) + R"("}}]})";
    }
    text += "]}";
  }
  return text + "]}";
}

void BM_LoadSceneFile(benchmark::State& state) {
  auto rt = MakeRuntime();
  const std::string text = SceneText(static_cast<int>(state.range(0)));
  // Parsing, building, going live and destroying the scene at the end of the pass are all timed;
  // making the text is not.
  for (auto _ : state) {
    auto description = rt->library().Parse(text, "bench.json", "Bench");
    if (!description.ok()) {
      state.SkipWithError(description.message().c_str());
      return;
    }
    auto scene = std::make_unique<Scene>("Bench");
    Status built = rt->library().Build(**description, *scene);
    if (!built.ok()) {
      state.SkipWithError(built.message().c_str());
      return;
    }
    scene->GoLive();
    benchmark::DoNotOptimize(scene->rootCount());
  }
  state.counters["objects"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_LoadSceneFile)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gh

BENCHMARK_MAIN();
