// Video playback cost: plays a 720p clip at 30 pictures per second (H.264 with AAC sound, made
// here) through a VideoPlayer and its surface, one picture per frame on the fixed step, and
// compares the process's CPU time with that of `ffmpeg -i CLIP -f null -` decoding the same clip
// (when the ffmpeg program is installed). Also reports the main thread's CPU time per frame.
//
//   media_bench [SECONDS]     (default 10)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/audio/AudioService.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/media/RegisterMediaComponents.h"
#include "platform/media/VideoPlayer.h"
#include "platform/media/VideoSurface.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/RegisterUi.h"
#include "tests/media/TestClip.h"

extern char** environ;

namespace {

double Seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }
double CpuSeconds(const rusage& u) { return Seconds(u.ru_utime) + Seconds(u.ru_stime); }

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// CPU seconds of `ffmpeg -i clip -f null -`, or a negative number when it cannot run.
double ReferenceCpu(const std::string& clip) {
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-i", clip, "-f", "null",
                                   "-"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return CpuSeconds(usage);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  gh::Log::SetEcho(false);
  std::random_device random;
  const auto folder = std::filesystem::temp_directory_path() /
                      ("ghosthunt-media-bench-" + std::to_string(random()));
  std::filesystem::create_directories(folder);
  const std::string clip = (folder / "clip720p30.mp4").string();
  gh::test::ClipSpec spec;
  spec.width = 1280;
  spec.height = 720;
  spec.fps = 30;
  spec.frames = 30 * seconds;
  spec.videoCodec = "libx264";
  spec.soundCodec = "aac";
  spec.detail = true;
  if (gh::Status made = gh::test::WriteClip(clip, spec); !made.ok()) {
    std::fprintf(stderr, "media_bench: %s\n", made.message().c_str());
    return 1;
  }

  const double reference = ReferenceCpu(clip);

  gh::RegisterUiComponents();
  gh::RegisterMediaComponents();
  gh::RuntimeOptions options;
  options.fixedStep = 1.0 / 30.0;
  auto runtime = std::make_unique<gh::Runtime>(options);
  gh::AudioServiceOptions audioOptions;
  audioOptions.followFrames = false;  // the mixer's own work is not decoding
  auto started = gh::AudioService::Start(audioOptions);
  if (!started.ok()) return 1;
  runtime->services().Add(std::move(*started));
  gh::Scene& scene = runtime->scenes().CreateScene("Bench");
  gh::SceneObject& object = scene.CreateRoot("video");
  object.SetActive(false);
  auto& player = object.AddComponent<gh::VideoPlayer>();
  object.AddComponent<gh::RawImage>();
  object.AddComponent<gh::VideoSurface>().player = &player;
  bool finished = false, failed = false;
  player.events.AddListener([&](gh::VideoPlayer*, gh::VideoEventKind kind, gh::VideoError) {
    finished = finished || kind == gh::VideoEventKind::FinishedPlaying;
    failed = failed || kind == gh::VideoEventKind::Error;
  });

  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  player.url = clip;
  player.autoPlay = true;
  object.SetActive(true);
  std::vector<double> frameCpu;
  frameCpu.reserve(spec.frames + 100);
  while (!finished && !failed) {
    const double start = ThreadCpuSeconds();
    runtime->RunFrame();
    frameCpu.push_back(ThreadCpuSeconds() - start);
  }
  getrusage(RUSAGE_SELF, &after);
  if (failed) {
    std::fprintf(stderr, "media_bench: %s\n", player.lastError().c_str());
    return 1;
  }
  const double ours = CpuSeconds(after) - CpuSeconds(before);

  // The frames that upload a picture; the first one also waits for opening the clip.
  std::vector<double> steady(frameCpu.begin() + 1, frameCpu.end());
  std::sort(steady.begin(), steady.end());
  double sum = 0;
  for (double v : steady) sum += v;
  const auto at = [&](double q) { return steady[static_cast<size_t>(q * (steady.size() - 1))]; };

  std::printf("clip: %dx%d, %d pictures at %d per second (H.264 + AAC), %d s\n", spec.width,
              spec.height, spec.frames, spec.fps, seconds);
  if (reference > 0) {
    std::printf("ffmpeg -i CLIP -f null -   CPU %.3f s\n", reference);
  } else {
    std::printf("ffmpeg -i CLIP -f null -   not run (no ffmpeg program)\n");
  }
  std::printf("VideoPlayer + surface      CPU %.3f s (open, sound track, %zu frames)\n", ours,
              frameCpu.size());
  if (reference > 0) std::printf("ratio                      %.2f (limit 1.30)\n", ours / reference);
  std::printf("main thread per frame      mean %.3f ms, median %.3f ms, p99 %.3f ms, max %.3f ms "
              "(limit 1 ms)\n",
              1e3 * sum / steady.size(), 1e3 * at(0.5), 1e3 * at(0.99), 1e3 * steady.back());
  std::printf("first frame (opens the clip, decodes the sound)  %.3f ms\n", 1e3 * frameCpu[0]);

  object.Destroy();
  runtime->RunFrame();
  runtime.reset();
  runtime->services().Remove<gh::AudioService>();
  std::filesystem::remove_all(folder);
  return 0;
}
