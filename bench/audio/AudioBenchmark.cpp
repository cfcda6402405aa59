// Mixer and reverb benchmarks.
//
//   Mix/32players+2reverbs   60 s of output from 32 looping players at pitches 0.3..2.9 (a
//                            quarter of them backwards), four of them through each of 2 reverbs
//                            at level 500; counters: realtime factor, and allocations and lock
//                            calls made by the rendering thread (must be 0).
//   Mix/concurrent-control   the same while another thread keeps changing pitches, volumes
//                            and positions and reading them back, as the main thread does.
//   Reverb/unit              one reverb unit on 60 s of stereo input, in memory.
//   Reverb/ours-file         the whole job as a program does it: read a 60 s WAV, reverb it,
//                            write a WAV (wall time).
//   Reverb/sox-file          the same job by sox's reverb effect (sox in.wav out.wav reverb
//                            with our settings where it has them), wall time of the sox
//                            process (started directly, no shell);
//                            Reverb/sox-copy is sox without an effect, so the difference is
//                            sox's reverb alone. Files go to a folder of this run's own.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "platform/audio/AudioDecoder.h"
#include "platform/audio/Mixer.h"
#include "platform/audio/ReverbUnit.h"
#include "platform/audio/WavWriter.h"

#include "bench/common/AllocationCounter.h"

// ---- Counting lock calls made by each thread ---------------------------------------------

namespace {
// Plain data, so counting needs no thread-local set-up (which could itself lock or allocate).
thread_local uint64_t threadLockCalls = 0;
}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* m) {
  using Lock = int (*)(pthread_mutex_t*);
  static Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  ++threadLockCalls;
  return real(m);
}

namespace gh {
namespace {

constexpr int RATE = Mixer::SAMPLE_RATE;
constexpr double SECONDS = 60.0;

// A stereo clip of `seconds`: two detuned tones with harmonics and some noise, like a radio
// track's busy spectrum.
ClipHandle TestClip(double seconds, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
  const size_t n = static_cast<size_t>(seconds * RATE);
  std::vector<float> samples(2 * n);
  const double f = 110.0 * (1 + seed % 7);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / RATE;
    const double tone = 0.2 * std::sin(2 * M_PI * f * t) + 0.1 * std::sin(2 * M_PI * 3 * f * t) +
                        0.05 * std::sin(2 * M_PI * 7.1 * f * t);
    samples[2 * i] = static_cast<float>(tone) + noise(random);
    samples[2 * i + 1] = static_cast<float>(tone * 0.8) + noise(random);
  }
  return *AudioClip::FromSamples("bench", samples, 2, RATE);
}

struct Scene32 {
  Mixer mixer;
  std::vector<int> voices;
  Scene32() {
    const int reverbs[2] = {mixer.AcquireReverb(), mixer.AcquireReverb()};
    for (int r : reverbs) {
      ReverbSettings s;
      s.level = 500;
      mixer.SetReverb(r, s);
    }
    for (int i = 0; i < 32; ++i) {
      const int v = mixer.AcquireVoice();
      mixer.SetClip(v, TestClip(8.0 + i % 5, i));
      const float pitch = 0.3f + 0.083f * i;
      mixer.SetPitch(v, i % 4 == 3 ? -pitch : pitch);
      mixer.SetVolume(v, 0.05f);
      mixer.SetLoop(v, true);
      if (i < 8) mixer.SetReverbRoute(v, reverbs[i / 4]);
      mixer.SetPosition(v, 0.37 * i);
      mixer.Play(v);
      voices.push_back(v);
    }
  }
};

void RenderMinute(benchmark::State& state, Mixer& mixer) {
  std::vector<float> block(Mixer::MAX_BLOCK_FRAMES * Mixer::CHANNELS);
  const long blocks = static_cast<long>(SECONDS * RATE / Mixer::MAX_BLOCK_FRAMES);
  uint64_t allocations = 0;
  uint64_t lockCalls = 0;
  for (auto _ : state) {
    const uint64_t allocationsBefore = ThreadAllocationCount();
    const uint64_t lockCallsBefore = threadLockCalls;
    for (long b = 0; b < blocks; ++b) {
      mixer.Render(block);
      benchmark::DoNotOptimize(block.data());
    }
    allocations += ThreadAllocationCount() - allocationsBefore;
    lockCalls += threadLockCalls - lockCallsBefore;
  }
  state.counters["realtime_factor"] = benchmark::Counter(
      SECONDS * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["lock_calls"] = static_cast<double>(lockCalls);
}

void BM_Mix32PlayersTwoReverbs(benchmark::State& state) {
  Scene32 scene;
  RenderMinute(state, scene.mixer);
}
BENCHMARK(BM_Mix32PlayersTwoReverbs)->Name("Mix/32players+2reverbs")->Unit(benchmark::kMillisecond)
    ->Iterations(1)->Repetitions(5);

void BM_MixWithConcurrentControl(benchmark::State& state) {
  Scene32 scene;
  std::atomic<bool> stop{false};
  std::thread control([&] {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> pitch(-2.9f, 2.9f);
    while (!stop.load()) {
      for (int v : scene.voices) {
        scene.mixer.SetPitch(v, pitch(random));
        scene.mixer.SetVolume(v, 0.04f);
        benchmark::DoNotOptimize(scene.mixer.Position(v));
        benchmark::DoNotOptimize(scene.mixer.IsPlaying(v));
      }
      scene.mixer.SetPosition(scene.voices[0], 1.5);
      std::this_thread::yield();
    }
  });
  RenderMinute(state, scene.mixer);
  stop = true;
  control.join();
}
BENCHMARK(BM_MixWithConcurrentControl)->Name("Mix/concurrent-control")
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

// ---- Reverb against sox ---------------------------------------------------------------------

std::vector<float> ReverbInput() {
  std::vector<float> x(static_cast<size_t>(SECONDS * RATE) * 2);
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
  for (size_t i = 0; i < x.size() / 2; ++i) {
    const float v = (i % RATE < RATE / 10) ? noise(random) : 0.0f;  // bursts, with room to ring
    x[2 * i] = v;
    x[2 * i + 1] = 0.7f * v;
  }
  return x;
}

// A folder of this run's own, removed when the program ends.
const std::filesystem::path& WorkDir() {
  struct Folder {
    std::filesystem::path path;
    Folder() {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "gh-audio-bench-XXXXXX").string();
      if (mkdtemp(pattern.data())) path = pattern;
    }
    ~Folder() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  };
  static const Folder folder;
  return folder.path;
}

const std::filesystem::path& InputFile() {
  static const std::filesystem::path path = [] {
    auto p = WorkDir() / "reverb-in.wav";
    auto wav = WavWriter::Create(p, 2, RATE, WavWriter::Encoding::Int16);
    (void)(*wav)->Write(ReverbInput());
    (void)(*wav)->Close();
    return p;
  }();
  return path;
}

void ProcessReverb(ReverbUnit& unit, const std::vector<float>& inL, const std::vector<float>& inR,
                   std::vector<float>& outL, std::vector<float>& outR) {
  const size_t n = inL.size();
  for (size_t at = 0; at < n; at += Mixer::MAX_BLOCK_FRAMES) {
    const int frames = static_cast<int>(std::min<size_t>(Mixer::MAX_BLOCK_FRAMES, n - at));
    unit.Process(inL.data() + at, inR.data() + at, outL.data() + at, outR.data() + at, frames, 0.9f);
  }
}

void BM_ReverbUnit(benchmark::State& state) {
  const auto x = ReverbInput();
  std::vector<float> l(x.size() / 2), r(x.size() / 2), ol(l.size()), orr(l.size());
  for (size_t i = 0; i < l.size(); ++i) {
    l[i] = x[2 * i];
    r[i] = x[2 * i + 1];
  }
  ReverbUnit unit(RATE);
  ReverbSettings s;
  s.level = 500;
  unit.Configure(s);
  for (auto _ : state) {
    ProcessReverb(unit, l, r, ol, orr);
    benchmark::DoNotOptimize(ol.data());
  }
  state.counters["seconds_per_audio_second"] =
      benchmark::Counter(state.iterations() * SECONDS, benchmark::Counter::kIsRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReverbUnit)->Name("Reverb/unit")->Unit(benchmark::kMillisecond)->Iterations(1)
    ->Repetitions(5);

void BM_ReverbOursFile(benchmark::State& state) {
  const auto input = InputFile();
  const auto output = WorkDir() / "reverb-ours.wav";
  for (auto _ : state) {
    auto planar = AudioDecoder::DecodeFile(input, RATE);
    auto& in = *planar;
    std::vector<float> outL = in[0], outR = in[1];  // dry + wet
    ReverbUnit unit(RATE);
    ReverbSettings s;
    s.level = 500;
    unit.Configure(s);
    ProcessReverb(unit, in[0], in[1], outL, outR);
    std::vector<float> interleaved(outL.size() * 2);
    for (size_t i = 0; i < outL.size(); ++i) {
      interleaved[2 * i] = outL[i];
      interleaved[2 * i + 1] = outR[i];
    }
    auto wav = WavWriter::Create(output, 2, RATE, WavWriter::Encoding::Int16);
    (void)(*wav)->Write(interleaved);
    (void)(*wav)->Close();
  }
}
BENCHMARK(BM_ReverbOursFile)->Name("Reverb/ours-file")->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Iterations(1)->Repetitions(5);

// Runs sox itself (no shell in between), once per iteration, and waits for it.
void RunSox(benchmark::State& state, std::vector<std::string> effect) {
  if (std::system("command -v sox > /dev/null 2>&1") != 0) {
    state.SkipWithError("sox is not installed (scripts/setup installs it)");
    return;
  }
  std::vector<std::string> args = {"sox", "-q", InputFile().string(),
                                   (WorkDir() / "reverb-sox.wav").string()};
  args.insert(args.end(), effect.begin(), effect.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "sox", nullptr, nullptr, argv.data(), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      state.SkipWithError("sox failed");
  }
}
// Our unit's settings in sox's terms where sox has them: HF damping 35 %, room scale 70 %, full
// stereo depth, the 20 ms pre-delay that room size gives, wet gain 0.9 (-0.9 dB), dry kept as
// ours keeps it. Sox's reverberance has no decay time in seconds: its default (50 %) stands for
// our 2.5 s.
void BM_SoxReverbFile(benchmark::State& state) {
  RunSox(state, {"reverb", "50", "35", "70", "100", "20", "-0.9"});
}
void BM_SoxCopyFile(benchmark::State& state) { RunSox(state, {}); }
BENCHMARK(BM_SoxReverbFile)->Name("Reverb/sox-file")->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_SoxCopyFile)->Name("Reverb/sox-copy")->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Iterations(1)->Repetitions(5);

}  // namespace
}  // namespace gh

BENCHMARK_MAIN();
