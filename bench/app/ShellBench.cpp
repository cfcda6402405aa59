// The app shell's budgets, headless with the software renderer at the 1080 x 1920 reference:
//   LaunchToFirstFrame  components registered, runtime, display and the start scene made, and
//                       the first frame drawn (a fresh runtime each iteration);
//   MenuIdleFrame       one frame of the menu while nothing happens, on the embedded board
//                       with a signed-in user; counters: allocations per frame and the
//                       process's resident memory with the menu open (MB).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/ui/AllocationCounter.h"
#include "board/EmbeddedBoard.h"
#include "main/RegisterComponents.h"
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
    runtime.RemoveFrameHooks(display->get());
    runtime.RemoveFrameHooks(&input);
    display->reset();
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(LaunchToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

void MenuIdleFrame(benchmark::State& state) {
  Log::SetEcho(false);
  const auto dir = TempDir("menu");
  {
    EmbeddedBoard::Options boardOptions;
    boardOptions.dataDir = (dir / "board").string();
    auto board = EmbeddedBoard::Open(boardOptions);
    board->InstallAsDefault();
    (void)board->CreateAccount("bench@example.com", "bench-password").Wait();
    RegisterComponents();
    Runtime runtime(Options(dir));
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
    BoardAccounts::SetDefault(nullptr);
    BoardDatabase::SetDefault(nullptr);
    BoardBackend::SetDefault(nullptr);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(MenuIdleFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gh

BENCHMARK_MAIN();
