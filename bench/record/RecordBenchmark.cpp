// Recording benchmarks.
//
//   Record/cpu-opus, Record/cpu-flac
//       60 s of the mixer's output (8 looping players) rendered with and without the recorder
//       on its output tap, the recorder's writer thread included (process CPU time); counter
//       "core%": the CPU the recording adds, in percent of one core per second of sound.
//   Record/cpu-mic-opus
//       60 s of a microphone (a sound file at 44.1 kHz, held by a capture at that rate as the
//       dowsing rods hold it) captured with and without a reader recording it as a 48 kHz Opus
//       track on its writer thread; counter "core%" as above.
//   Record/review-overview/minutes:N
//       the review's overview of an N-minute session as Open() computes it: the "mix" track's
//       waveform (stereo Opus chunks) and the "mic" track's waveform and spectrogram (mono Opus
//       chunks), 960 columns, as the review's worker thread does it after Open(), from the
//       chunks' summaries kept as they were recorded; wall time, and counter "s/hour" (seconds
//       per hour of a session with both tracks).
//   Record/review-overview-unsummarized/minutes:N
//       the same for a session without kept summaries (recorded before they were kept): every
//       chunk decoded, and its summary written for next time.
//   Record/open-8-hour-timeline
//       the same overviews of an 8-hour session (2880 chunks a track, summaries kept): wall time
//       per open, to stay under 1 s.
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
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "bench/common/AllocationCounter.h"
#include "hunts/HuntSession.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioService.h"
#include "platform/audio/Mixer.h"
#include "platform/core/Runtime.h"
#include "platform/record/EventJournal.h"
#include "platform/record/JournalReader.h"
#include "platform/record/SessionEvents.h"
#include "platform/audio/Microphone.h"
#include "platform/audio/MicrophoneReader.h"
#include "platform/record/ChunkEncoder.h"
#include "platform/record/ChunkSummary.h"
#include "platform/record/SessionStore.h"
#include "platform/record/SoundTrackRecorder.h"
#include "platform/record/TrackOverview.h"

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

// A mono sound file at `rate`: a tone with a slow wobble, `seconds` long.
std::filesystem::path MicFile(const std::filesystem::path& dir, int rate, double seconds) {
  const auto file = dir / "mic.flac";
  ChunkEncoder encoder(SoundFormat::Flac, 1, rate);
  (void)encoder.Open(file);
  std::vector<float> s(static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < s.size(); ++i) {
    s[i] = 0.3f * std::sin(2 * M_PI * (600 + 200 * std::sin(i * 1e-4)) * i / rate);
  }
  (void)encoder.Write(s);
  (void)encoder.Close();
  return file;
}

double CaptureSeconds(Microphone& mic, double seconds) {
  const double start = ProcessCpuSeconds();
  for (int i = 0; i < static_cast<int>(seconds * 100); ++i) mic.Advance(Mixer::SAMPLE_RATE / 100);
  return ProcessCpuSeconds() - start;
}

void MicRecordCpu(benchmark::State& state) {
  constexpr double SECONDS = 60.0;
  const auto dir = BenchDir("mic");
  const auto file = MicFile(dir, 44100, 5);
  double added = 0;
  int runs = 0;
  for (auto _ : state) {
    Microphone mic(false);
    (void)mic.UseFile(file);
    const std::string device = mic.Devices().at(0);
    (void)mic.Start(device, true, 1, 44100);
    const double plain = CaptureSeconds(mic, SECONDS);
    const double start = ProcessCpuSeconds();
    // Captured faster than real time: the reader keeps all of it.
    auto reader = mic.OpenReader(device, static_cast<int>(SECONDS) * 3, 48000);
    SoundTrackOptions options;
    options.folder = dir / "track";
    options.track = "mic";
    std::filesystem::create_directories(options.folder);
    RecordFailure failure;
    auto recorder = SoundTrackRecorder::StartFromMicrophone(options, std::move(*reader), &failure);
    if (!recorder) {
      state.SkipWithError(failure.message.c_str());
      return;
    }
    CaptureSeconds(mic, SECONDS);
    (void)recorder->Stop();
    added += (ProcessCpuSeconds() - start - plain) / SECONDS;
    ++runs;
    mic.End(device);
    std::filesystem::remove_all(dir / "track");
  }
  state.counters["core%"] = 100.0 * added / runs;
  std::filesystem::remove_all(dir);
}
BENCHMARK(MicRecordCpu)->Name("Record/cpu-mic-opus")->Unit(benchmark::kMillisecond)->Iterations(3);

// Chunks of `track` for `minutes` of sound: the recorder's own chunking of a tone.
std::vector<std::filesystem::path> TrackChunks(const std::filesystem::path& dir, const char* track,
                                               int channels, int minutes) {
  SoundTrackOptions options;
  options.folder = dir;
  options.track = track;
  options.channels = channels;
  options.ringSeconds = 1;
  RecordFailure failure;
  auto recorder = SoundTrackRecorder::Start(options, &failure);
  std::vector<float> block(static_cast<size_t>(channels) * 4800);
  for (int b = 0; b < minutes * 600; ++b) {
    for (size_t i = 0; i < block.size(); ++i) {
      block[i] = 0.2f * std::sin(2 * M_PI * 440 * (b * 4800 + i / channels) / 48000.0);
    }
    recorder->OnOutput(block);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // room for the writer
  }
  (void)recorder->Stop();
  std::vector<std::filesystem::path> chunks;
  for (int i = 0; std::filesystem::exists(SoundTrackRecorder::ChunkFile(dir, track, SoundFormat::Opus, i)); ++i) {
    chunks.push_back(SoundTrackRecorder::ChunkFile(dir, track, SoundFormat::Opus, i));
  }
  return chunks;
}

// Removes the chunks' kept summaries, as a session recorded before they were kept has none.
void DropSummaries(const std::vector<std::filesystem::path>& chunks) {
  for (const auto& c : chunks) std::filesystem::remove(ChunkSummary::FileFor(c));
}

void ReviewOverview(benchmark::State& state, bool kept) {
  const int minutes = static_cast<int>(state.range(0));
  const auto dir = BenchDir("overview");
  const auto mix = TrackChunks(dir, "mix", 2, minutes);
  const auto mic = TrackChunks(dir, "mic", 1, minutes);
  const double length = minutes * 60.0;
  double seconds = 0;
  int runs = 0;
  for (auto _ : state) {
    if (!kept) {
      DropSummaries(mix);
      DropSummaries(mic);
    }
    const auto start = std::chrono::steady_clock::now();
    auto a = TrackOverview::Compute(mix, 10.0, length, 960, false);
    auto b = TrackOverview::Compute(mic, 10.0, length, 960, true);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  state.counters["chunks"] = static_cast<double>(mix.size() + mic.size());
  // Per hour of session: both tracks, from the sound the chunks hold (10 s each but the last).
  state.counters["s/hour"] = seconds / runs * 3600.0 / (static_cast<double>(mix.size() + mic.size()) * 10.0 / 2);
  std::filesystem::remove_all(dir);
}
BENCHMARK_CAPTURE(ReviewOverview, kept, true)->Name("Record/review-overview/minutes")->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(ReviewOverview, first, false)->Name("Record/review-overview-unsummarized/minutes")->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(2);

// An 8-hour session's two tracks, 2880 chunks each with the summaries kept as they were
// recorded (every chunk a link to one recorded 10 s chunk, and its summary likewise), opened as
// the review's worker does it: wall time from the chunk list to both overviews.
void OpenEightHourTimeline(benchmark::State& state) {
  const auto dir = BenchDir("eight-timeline");
  const auto source = dir / "source";
  std::filesystem::create_directories(source);
  const std::filesystem::path one[2] = {TrackChunks(source, "mix", 2, 1).at(0),
                                        TrackChunks(source, "mic", 1, 1).at(0)};
  constexpr int CHUNKS = 8 * 360;
  std::vector<std::filesystem::path> tracks[2];
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < CHUNKS; ++i) {
      const auto chunk = SoundTrackRecorder::ChunkFile(dir, t == 0 ? "mix" : "mic", SoundFormat::Opus, i);
      std::filesystem::create_hard_link(one[t], chunk);
      std::filesystem::create_hard_link(ChunkSummary::FileFor(one[t]), ChunkSummary::FileFor(chunk));
      tracks[t].push_back(chunk);
    }
  }
  for (auto _ : state) {
    auto a = TrackOverview::Compute(tracks[0], 10.0, CHUNKS * 10.0, 960, false);
    auto b = TrackOverview::Compute(tracks[1], 10.0, CHUNKS * 10.0, 960, true);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    if (a.unreadableChunks() + b.unreadableChunks() > 0) state.SkipWithError("unreadable chunks");
  }
  state.counters["chunks"] = 2.0 * CHUNKS;
  std::filesystem::remove_all(dir);
}
BENCHMARK(OpenEightHourTimeline)->Name("Record/open-8-hour-timeline")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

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
    auto started = AudioService::Start(audioOptions);
    AudioService* audio = &runtime.services().Add(std::move(*started));
    FillMixer(audio->mixer());
    {
      HuntSession hunts(runtime, dir, &audio->mixer());
      (void)hunts.Start("Bench", "");
      for (int i = 0; i < 60; ++i) runtime.RunFrame();  // warm up: buffers reach their size
      const uint64_t before = ThreadAllocationCount();
      for (int i = 0; i < 600; ++i) {
        SessionEvents::Record("spiritbox", "jump", {{"frequency", 88.0 + i * 0.01}});
        runtime.RunFrame();
      }
      counted += static_cast<long>(ThreadAllocationCount() - before);
      frames += 600;
      (void)hunts.End();
    }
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
