// Spirit box benchmarks:
//   BM_SpiritBoxFrame   one frame of the headless runtime with the sweep engine jumping on a
//                       short interval and its three labels, and a frame of its sound; reports
//                       the allocations per frame made on the main thread (expected 0 once
//                       warmed up).
// Built with the rest, run by hand: build-*/bench/tools/spiritbox_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioService.h"
#include "platform/audio/Mixer.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/ui/TextLabel.h"
#include "tools/spiritbox/RegisterSpiritBoxComponents.h"
#include "tools/spiritbox/SoundManager.h"

#include "bench/common/AllocationCounter.h"

namespace gh {
namespace {

// A track that is silent for its first half and a loud tone for its second.
ClipHandle HalfSilent(const char* name) {
  std::vector<float> x(10 * Mixer::SAMPLE_RATE, 0.0f);
  for (size_t i = x.size() / 2; i < x.size(); ++i) {
    x[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 500.0 * i / Mixer::SAMPLE_RATE));
  }
  return *AudioClip::FromSamples(name, x, 1, Mixer::SAMPLE_RATE);
}

struct Box {
  std::unique_ptr<Runtime> runtime;
  AudioService* audio = nullptr;
  SoundManager* sm = nullptr;

  explicit Box(float skipDelay) {
    RegisterSpiritBoxComponents();
    Log::SetEcho(false);
    RuntimeOptions options;
    options.fixedStep = 1.0 / 60;
    runtime = std::make_unique<Runtime>(options);
    AudioServiceOptions audioOptions;
    audioOptions.followFrames = false;
    auto started = AudioService::Start(audioOptions);
    audio = &runtime->services().Add(std::move(*started));
    Scene& scene = runtime->scenes().CreateScene("Bench");
    auto& frequency = scene.CreateRoot("Frequency").AddComponent<TextLabel>();
    auto& band = scene.CreateRoot("Band").AddComponent<TextLabel>();
    auto& speed = scene.CreateRoot("Speed").AddComponent<TextLabel>();
    SceneObject& radio = scene.CreateRoot("Radio");
    radio.SetActive(false);
    sm = &radio.AddComponent<SoundManager>();
    sm->sounds.resize(2);
    for (int i = 0; i < 2; ++i) {
      sm->sounds[i].clip = HalfSilent(i == 0 ? "FM1" : "AM1");
      sm->sounds[i].name = i == 0 ? "FM1" : "AM1";
      sm->sounds[i].loop = true;
    }
    sm->scrubRate = 3.3f;
    sm->SkipDelay = skipDelay;
    sm->isAM = false;
    sm->FrequencyDisplay = &frequency;
    sm->AMDisplay = &band;
    sm->ScrubDisplay = &speed;
    radio.SetActive(true);
  }
  ~Box() {
    runtime.reset();
    audio = nullptr;
  }
};

void BM_SpiritBoxFrame(benchmark::State& state) {
  Box box(0.05f);  // a jump every few frames
  std::vector<float> block(2 * 800);  // one frame of sound at 60 frames per second
  for (int i = 0; i < 120; ++i) box.runtime->RunFrame();
  const uint64_t before = ThreadAllocationCount();
  long frames = 0;
  for (auto _ : state) {
    box.runtime->RunFrame();
    box.audio->Render(block);
    ++frames;
  }
  state.counters["allocations_per_frame"] = double(ThreadAllocationCount() - before) / frames;
}
BENCHMARK(BM_SpiritBoxFrame);

}  // namespace
}  // namespace gh

BENCHMARK_MAIN();
