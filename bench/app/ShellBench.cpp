// The app shell's budgets, headless with the software renderer at the display's default size
// (reported as the counters width and height):
//   LaunchToFirstFrame  in process: components registered, runtime, display and the start scene
//                       made, and the first frame drawn (a fresh runtime each iteration); leaves
//                       out starting the process;
//   SpawnToFirstFrame   the built program started headless with the automation driver until it
//                       answers its first frame: process start, loading and the first frame;
//   MenuIdleFrame       one frame of the menu while nothing happens, on the embedded board
//                       with a signed-in user; counters: allocations per frame and the
//                       process's resident memory with the menu open (MB).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/common/AllocationCounter.h"
#include "board/EmbeddedBoard.h"
#include "main/RegisterComponents.h"
#include "platform/board/BoardServices.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneManager.h"
#include "platform/render/Display.h"
#include "platform/ui/UiInput.h"

namespace gh {
namespace {

RuntimeOptions Options(const std::filesystem::path& dataDir) {
  RuntimeOptions options;
  options.fixedStep = 1.0 / 60.0;
  options.contentRoot = GHOSTHUNT_SOURCE_ROOT;
  options.generatedRoot = GHOSTHUNT_GENERATED_DIR;
  options.dataDir = dataDir;
  return options;
}

std::filesystem::path TempDir(const char* name) {
  auto dir = std::filesystem::temp_directory_path() /
             (std::string("gh-bench-") + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

double ResidentMegabytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

void LaunchToFirstFrame(benchmark::State& state) {
  Log::SetEcho(false);
  const auto dir = TempDir("launch");
  for (auto _ : state) {
    RegisterComponents();
    Runtime runtime(Options(dir));
    UiInput input(runtime);
    DisplayOptions displayOptions;
    displayOptions.headless = true;
    auto display = Display::Open(runtime, input, displayOptions);
    if (!display.ok()) {
      state.SkipWithError(display.message().c_str());
      break;
    }
    runtime.AddFrameHooks(display->get());
    runtime.AddFrameHooks(&input);
    auto scene = runtime.scenes().LoadNow("StartScene", LoadMode::Replace);
    if (!scene.ok()) {
      state.SkipWithError(scene.message().c_str());
      break;
    }
    runtime.RunFrame();
    state.PauseTiming();  // tearing down is not part of the launch
    state.counters["width"] = (*display)->width();
    state.counters["height"] = (*display)->height();
    runtime.RemoveFrameHooks(display->get());
    runtime.RemoveFrameHooks(&input);
    display->reset();
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(LaunchToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

void SpawnToFirstFrame(benchmark::State& state) {
  const auto dir = TempDir("spawn");
  for (auto _ : state) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
      state.SkipWithError("no pipe");
      break;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      const int devNull = open("/dev/null", O_WRONLY);
      dup2(devNull, 2);
      close(toChild[1]);
      close(fromChild[0]);
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("SDL_RENDER_DRIVER", "software", 1);
      execl(GHOSTHUNT_APP_PATH, GHOSTHUNT_APP_PATH, "--headless", "--drive", "--data-dir",
            dir.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    const std::string command = "{\"cmd\":\"frames\",\"n\":1}\n";
    if (write(toChild[1], command.data(), command.size()) < 0) state.SkipWithError("no driver");
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while (answer.find('\n') == std::string::npos &&
           (n = read(fromChild[0], buffer, sizeof buffer)) > 0)
      answer.append(buffer, n);
    state.PauseTiming();
    if (answer.find("\"ok\":true") == std::string::npos) state.SkipWithError(answer.c_str());
    close(toChild[1]);  // the driver ends with its input
    close(fromChild[0]);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(SpawnToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

void MenuIdleFrame(benchmark::State& state) {
  Log::SetEcho(false);
  const auto dir = TempDir("menu");
  {
    EmbeddedBoard::Options boardOptions;
    boardOptions.dataDir = (dir / "board").string();
    auto board = EmbeddedBoard::Open(boardOptions);
    (void)board->CreateAccount("bench@example.com", "bench-password").Wait();
    RegisterComponents();
    Runtime runtime(Options(dir));
    ProvideBoard(runtime.services(), board);
    UiInput input(runtime);
    DisplayOptions displayOptions;
    displayOptions.headless = true;
    auto display = Display::Open(runtime, input, displayOptions);
    if (!display.ok()) {
      state.SkipWithError(display.message().c_str());
      return;
    }
    runtime.AddFrameHooks(display->get());
    runtime.AddFrameHooks(&input);
    auto scene = runtime.scenes().LoadNow("MenuScene", LoadMode::Replace);
    if (!scene.ok()) {
      state.SkipWithError(scene.message().c_str());
      return;
    }
    for (int i = 0; i < 240; ++i) runtime.RunFrame();  // settle: pictures made, reads answered
    board->Flush();
    for (int i = 0; i < 60; ++i) runtime.RunFrame();
    const uint64_t before = AllocationCount();
    uint64_t frames = 0;
    for (auto _ : state) {
      runtime.RunFrame();
      ++frames;
    }
    state.counters["allocs_per_frame"] =
        static_cast<double>(AllocationCount() - before) / static_cast<double>(frames);
    state.counters["resident_MB"] = ResidentMegabytes();
    runtime.RemoveFrameHooks(display->get());
    runtime.RemoveFrameHooks(&input);
    display->reset();
    WithdrawBoard(runtime.services());
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(MenuIdleFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gh

BENCHMARK_MAIN();
