// Recording benchmarks.
//
//   Record/cpu-opus, Record/cpu-flac
//       60 s of the mixer's output (8 looping players) rendered with and without the recorder
//       on its output tap, the recorder's writer thread included (process CPU time); counter
//       "core%": the CPU the recording adds, in percent of one core per second of sound.
//   Record/main-thread-frames
//       600 frames of a running session on the fixed step while a tool records an event every
//       frame (a spirit box at full speed jumps about 20 times a second; this is 60) and the
//       mixer renders into the tap; counter "allocs/frame" on the main thread (must be 0).
//   Record/hour-events-file/speed:N
//       the journal of one busy hour: a spirit box at speed N (3, the scene's, or 7, the top
//       speed: a jump every 0.11 s or 0.047 s), a word
//       every 10 s, a rods check every 2 s with a motion every 10 s, a cat ball alert every
//       minute, notes, the session's alive line every second; counter "MB".
//   Record/open-8-hours/speed:N
//       reading back an 8-hour journal of the same mix (up to 700,000 lines) as the review
//       does when a session is opened: wall time per open.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <vector>

#include "hunts/HuntSession.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioService.h"
#include "platform/audio/Mixer.h"
#include "platform/core/Runtime.h"
#include "platform/record/EventJournal.h"
#include "platform/record/JournalReader.h"
#include "platform/record/SessionEvents.h"
#include "platform/record/SoundTrackRecorder.h"

namespace {
thread_local bool counting = false;
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace gh {
namespace {

std::filesystem::path BenchDir(const char* name) {
  auto dir = std::filesystem::temp_directory_path() /
             ("gh-record-bench-" + std::to_string(::getpid()) + "-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// A mixer with 8 looping players of a 3 s tone each, at different pitches.
void FillMixer(Mixer& mixer) {
  std::vector<float> tone(48000 * 3);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.1f * std::sin(2 * M_PI * 220 * i / 48000.0);
  auto clip = *AudioClip::FromSamples("tone", tone, 1, 48000);
  for (int v = 0; v < 8; ++v) {
    const int voice = mixer.AcquireVoice();
    mixer.SetClip(voice, clip);
    mixer.SetLoop(voice, true);
    mixer.SetPitch(voice, 0.5f + 0.25f * v);
    mixer.Play(voice);
  }
}

double RenderSeconds(Mixer& mixer, double seconds) {
  std::vector<float> block(2 * 480);
  const double start = ProcessCpuSeconds();
  for (int i = 0; i < static_cast<int>(seconds * 100); ++i) mixer.Render(block);
  return ProcessCpuSeconds() - start;
}

void RecordCpu(benchmark::State& state, SoundFormat format) {
  constexpr double SECONDS = 60.0;
  const auto dir = BenchDir(SoundFormatName(format));
  double added = 0;
  int runs = 0;
  for (auto _ : state) {
    Mixer mixer;
    FillMixer(mixer);
    const double plain = RenderSeconds(mixer, SECONDS);
    SoundTrackOptions options;
    options.folder = dir;
    options.format = format;
    options.ringSeconds = SECONDS + 1;  // rendered faster than real time: room for all of it
    RecordFailure failure;
    const double start = ProcessCpuSeconds();
    auto recorder = SoundTrackRecorder::Start(options, &failure);
    if (!recorder) {
      state.SkipWithError(failure.message.c_str());
      return;
    }
    mixer.SetOutputTap(recorder.get());
    RenderSeconds(mixer, SECONDS);
    mixer.SetOutputTap(nullptr);
    (void)recorder->Stop();
    const double recorded = ProcessCpuSeconds() - start;
    added += (recorded - plain) / SECONDS;
    ++runs;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  state.counters["core%"] = 100.0 * added / runs;
  std::filesystem::remove_all(dir);
}
BENCHMARK_CAPTURE(RecordCpu, cpu-opus, SoundFormat::Opus)->Name("Record/cpu-opus")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(RecordCpu, cpu-flac, SoundFormat::Flac)->Name("Record/cpu-flac")->Unit(benchmark::kMillisecond)->Iterations(3);

void MainThreadFrames(benchmark::State& state) {
  const auto dir = BenchDir("frames");
  long frames = 0, counted = 0;
  for (auto _ : state) {
    RuntimeOptions options;
    options.fixedStep = 1.0 / 60.0;
    options.dataDir = dir;
    Runtime runtime(options);
    AudioServiceOptions audioOptions;
    audioOptions.output = AudioOutput::Offline;
    auto audio = AudioService::Start(audioOptions);
    FillMixer((*audio)->mixer());
    {
      HuntSession hunts(runtime, dir, &(*audio)->mixer());
      (void)hunts.Start("Bench", "");
      for (int i = 0; i < 60; ++i) runtime.RunFrame();  // warm up: buffers reach their size
      allocations = 0;
      for (int i = 0; i < 600; ++i) {
        counting = true;
        SessionEvents::Record("spiritbox", "jump", {{"frequency", 88.0 + i * 0.01}});
        runtime.RunFrame();
        counting = false;
      }
      counted += allocations.load();
      frames += 600;
      (void)hunts.End();
    }
    audio->reset();
    std::filesystem::remove_all(dir);
  }
  state.counters["allocs/frame"] = static_cast<double>(counted) / frames;
}
BENCHMARK(MainThreadFrames)->Name("Record/main-thread-frames")->Unit(benchmark::kMillisecond)->Iterations(2);

// Writes `hours` of a busy night into `file`, the spirit box jumping every `jumpEvery` seconds
// (0.33 / speed: 0.11 at the scene's speed 3, 0.047 at the top speed 7).
void BusyNight(const std::filesystem::path& file, int hours, double jumpEvery) {
  RecordFailure failure;
  auto journal = EventJournal::Create(file, {"1", "Bench", "Old mill", 0, "opus"}, &failure);
  const double end = hours * 3600.0;
  double nextJump = 0, nextAlive = 1, nextWord = 10, nextCheck = 2, nextAlert = 60, nextNote = 300;
  for (double t = 0; t < end;) {
    t = std::min({nextJump, nextAlive, nextWord, nextCheck, nextAlert, nextNote});
    if (t == nextJump) {
      // The shown frequency: a float with one decimal.
      const float frequency = static_cast<float>(std::round((88.0 + std::fmod(t * 0.37, 20.0)) * 10) / 10);
      (void)journal->Append(t, "spiritbox", "jump", {{"frequency", frequency}});
      nextJump += jumpEvery;
    } else if (t == nextAlive) {
      (void)journal->Append(t, "session", "alive");
      nextAlive += 1;
    } else if (t == nextWord) {
      (void)journal->Append(t, "wordgen", "word", {{"text", "presence"}});
      nextWord += 10;
    } else if (t == nextCheck) {
      (void)journal->Append(t, "rods", "check", {{"loudness", 0.0123}, {"threshold", 0.05}, {"heard", false}});
      if (std::fmod(t, 10.0) < 2) (void)journal->Append(t, "rods", "motion", {{"motion", "IRotateRodLeft"}});
      nextCheck += 2;
    } else if (t == nextAlert) {
      (void)journal->Append(t, "catball", "alert", {{"on", true}});
      nextAlert += 60;
    } else {
      (void)journal->Append(t, "note", "note", {{"text", "a cold draught by the stairs, the dog will not go up"}});
      nextNote += 300;
    }
  }
}

void HourEventsFile(benchmark::State& state) {
  const auto dir = BenchDir("hour");
  double mb = 0;
  for (auto _ : state) {
    BusyNight(dir / "events.jsonl", 1, 0.33 / static_cast<double>(state.range(0)));
    mb = std::filesystem::file_size(dir / "events.jsonl") / 1e6;
    std::filesystem::remove(dir / "events.jsonl");
  }
  state.counters["MB"] = mb;
  std::filesystem::remove_all(dir);
}
BENCHMARK(HourEventsFile)->Name("Record/hour-events-file/speed")->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond)->Iterations(1);

void OpenEightHours(benchmark::State& state) {
  const auto dir = BenchDir("eight");
  BusyNight(dir / "events.jsonl", 8, 0.33 / static_cast<double>(state.range(0)));
  size_t events = 0;
  for (auto _ : state) {
    JournalContents contents;
    (void)ReadJournal(dir / "events.jsonl", &contents);
    events = contents.events.size();
  }
  state.counters["events"] = static_cast<double>(events);
  state.counters["MB"] = std::filesystem::file_size(dir / "events.jsonl") / 1e6;
  std::filesystem::remove_all(dir);
}
BENCHMARK(OpenEightHours)->Name("Record/open-8-hours/speed")->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace gh

BENCHMARK_MAIN();
