// The ghosthunt program: options, the runtime, the first scene, and the frame loop (real time,
// headless, or operated by the automation driver).
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "hunts/HuntSession.h"
#include "main/BoardChoice.h"
#include "main/Driver.h"
#include "main/DriverDeviceCommands.h"
#include "main/DriverUiCommands.h"
#include "main/Options.h"
#include "main/RegisterComponents.h"
#include "platform/access/AccessBridge.h"
#include "platform/access/AccessBus.h"
#include "platform/core/DateTime.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneManager.h"
#include "platform/audio/AudioService.h"
#include "platform/audio/Microphone.h"
#include "platform/speech/SpeechService.h"
#include "platform/device/Permission.h"
#include "platform/device/PermissionService.h"
#include "platform/dialogs/PermissionDialog.h"
#include "platform/media/CameraService.h"
#include "platform/render/Display.h"
#include "platform/ui/DisplayPreferences.h"
#include "platform/ui/UiInput.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void OnStopSignal(int) { stopRequested = 1; }

int RunDriver(gh::Runtime& runtime, gh::UiInput& input, gh::Display& display) {
  // Log lines go to standard error; standard output carries only the driver's answers.
  gh::Driver driver(runtime);
  gh::AddDriverDeviceCommands(driver);
  gh::AddDriverUiCommands(driver, runtime, input, &display,
                          runtime.options().dataDir / "screenshots");
  std::string line;
  while (!driver.quitRequested() && std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::cout << driver.Handle(line) << std::endl;
  }
  return 0;
}

// The longest an idle window sleeps between frames. Behaviours that watch the time in their
// each-frame call (a toast's display time) are seen at least this often; it stays below the
// frame clock's cap so an idle pause still counts in full.
constexpr double IDLE_WAKE_SECONDS = 0.2;

// Headless: frames back to back on the fixed step. Interactive: while something moves (the last
// frame drew, or a routine is due within a frame) frames keep the pace of `dt`; otherwise the
// loop sleeps until a window event, work posted to the main thread, the next timed routine or
// blink, or IDLE_WAKE_SECONDS, so an unchanging screen costs next to nothing. Sound runs on its
// own thread meanwhile.
int RunLoop(gh::Runtime& runtime, const gh::Display& display, const gh::Options& options) {
  using Clock = std::chrono::steady_clock;
  const auto step = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(options.dt));
  auto next = Clock::now();
  uint64_t frames = 0;
  while (!stopRequested && !display.quitRequested() &&
         (!options.frames || frames < *options.frames)) {
    runtime.RunFrame();
    ++frames;
    if (options.headless) continue;
    next += step;
    const double due = std::min(runtime.routines().SecondsUntilDue(), display.secondsUntilChange());
    if (display.drewLastFrame() || due <= options.dt) {
      std::this_thread::sleep_until(next);
    } else {
      display.WaitForEvents(std::min(due, IDLE_WAKE_SECONDS));
      next = Clock::now();
    }
  }
  return 0;
}

// A step of the start that failed: prints why and gives the program's exit status.
int Refuse(const std::string& message, int status) {
  std::fprintf(stderr, "ghosthunt: %s\n", message.c_str());
  return status;
}

// The runtime's settings from the options: the step, the seed, where content, generated assets
// and the user's data are. Creates the data folder; fails when it cannot.
gh::Result<gh::RuntimeOptions> MakeRuntimeOptions(const gh::Options& options, const char* argv0) {
  gh::RuntimeOptions ro;
  ro.fixedStep = options.headless ? options.dt : 0.0;
  ro.seed = options.seed ? options.seed
                         : static_cast<uint64_t>(
                               std::chrono::steady_clock::now().time_since_epoch().count());
  const auto program = gh::ProgramPath(argv0);
  ro.contentRoot = options.contentRoot.empty() ? gh::DefaultContentRoot(program)
                                               : options.contentRoot;
  ro.generatedRoot = gh::DefaultGeneratedRoot(program, ro.contentRoot);
  ro.dataDir = options.dataDir.empty() ? gh::DefaultDataDir() : options.dataDir;
  std::error_code ec;
  std::filesystem::create_directories(ro.dataDir, ec);
  if (ec) {
    return gh::Error{"cannot create the data folder " + ro.dataDir.string() + ": " + ec.message()};
  }
  return ro;
}

// The window (or headless drawing), registered with the frame before the UI input it feeds.
gh::Result<std::unique_ptr<gh::Display>> OpenDisplay(gh::Runtime& runtime, gh::UiInput& input,
                                                     const gh::Options& options) {
  gh::DisplayOptions displayOptions;
  displayOptions.headless = options.headless;
  displayOptions.skipUnchanged = !options.headless;
  auto display = gh::Display::Open(runtime, input, displayOptions);
  if (!display.ok()) return display;
  runtime.AddFrameHooks(display->get());
  runtime.AddFrameHooks(&input);
  return display;
}

// Sound: the sound card, or headless a rendering that follows the frame clock (into a WAV file
// with --audio-out). With no sound card the service says so and renders without one. The
// microphone is heard only while its permission is held.
gh::Result<std::unique_ptr<gh::AudioService>> StartAudio(const gh::Options& options,
                                                         gh::PermissionService& permissions) {
  gh::AudioServiceOptions audioOptions;
  audioOptions.output = options.headless ? gh::AudioOutput::Offline : gh::AudioOutput::Device;
  audioOptions.followFrames = true;
  audioOptions.wavPath = options.audioOut;
  audioOptions.micFile = options.mic;
  auto audio = gh::AudioService::Start(audioOptions);
  if (!audio.ok()) return audio;
  (*audio)->microphone().SetPermissionCheck([&permissions] {
    return permissions.HasUserAuthorized(gh::Permission::RECORD_AUDIO);
  });
  return audio;
}

// The app from its runtime to its last frame: the services in the order they depend on each
// other, the first scene, the frame loop (or the driver), and the services ended in turn.
int RunApp(const gh::Options& options, const gh::RuntimeOptions& ro) {
  gh::RegisterComponents();
  gh::Runtime runtime(ro);
  // Text size, reduced motion and the theme, as the user left them.
  gh::DisplayPreferences::Main().Load(runtime.settings());
  gh::UiInput input(runtime);
  auto display = OpenDisplay(runtime, input, options);
  if (!display.ok()) return Refuse(display.message(), 1);
  // Screen readers: the UI on the desktop's accessibility bus, when there is one (found on the
  // bus's own thread; without one the app runs as it would without the bridge).
  auto accessBus = gh::AccessBus::Start();
  std::optional<gh::AccessBridge> access;
  if (accessBus) {
    access.emplace(runtime, input, *accessBus, "ghosthunt");
    runtime.AddFrameHooks(&*access);
  }
  // Device services: permissions with their dialog (after the input, so a tap on the dialog is
  // seen by it in the same frame), and the camera, opened only once its permission is held.
  // The runtime's services hold them from here on, in this order, and end them in reverse.
  gh::ServiceSet& services = runtime.services();
  auto cameraSource = gh::CameraSource::Parse(options.camera);
  if (!cameraSource.ok()) return Refuse("--camera: " + cameraSource.message(), 2);
  gh::PermissionService& permissions =
      services.Add(std::make_shared<gh::PermissionService>(options.grantAll));
  gh::PermissionDialog permissionDialog(permissions);
  auto started = StartAudio(options, permissions);
  if (!started.ok()) return Refuse(started.message(), 1);
  gh::AudioService& audio = services.Add(std::move(*started));
  services.Add(std::make_shared<gh::CameraService>(*cameraSource));
  // Hunt sessions: closes what a killed run left open, records the mixer's output and the
  // microphone while one runs. Ended before the sound service it records.
  services.Add(
      std::make_shared<gh::HuntSession>(runtime, ro.dataDir, &audio.mixer(), &audio.microphone()));
  // The board (accounts, stories, comments): the one chosen by the options.
  auto board = gh::BoardChoice::Install(options.board, ro.dataDir, services);
  if (!board.ok()) return Refuse(board.message(), 2);
  auto first = runtime.scenes().LoadNow(options.scene, gh::LoadMode::Replace);
  if (!first.ok()) return Refuse(first.message(), 1);

  const int status = options.drive ? RunDriver(runtime, input, **display)
                                   : RunLoop(runtime, **display, options);
  runtime.RemoveFrameHooks(display->get());
  display->reset();
  // Speech plays through the mixer, so it goes first; the runtime goes last.
  services.Remove<gh::SpeechService>();
  services.Remove<gh::HuntSession>();
  services.Remove<gh::AudioService>();
  return status;
}

}  // namespace

// Memory given back is given back to the system: a few heap arenas for all threads (each decoder
// thread of a tool's videos would otherwise keep one of its own, with what it freed), and large
// blocks (pictures, sound clips) always mapped on their own, so leaving a tool's scene returns
// them instead of leaving holes in the heap.
static void KeepMemoryReturnable() {
  mallopt(M_ARENA_MAX, 2);
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

int main(int argc, char** argv) {
  KeepMemoryReturnable();
  auto options = gh::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options.ok()) return Refuse(options.message(), 2);
  if (options->help) {
    std::fputs(gh::UsageText().c_str(), stdout);
    return 0;
  }
  gh::DateTime::UseUserCulture();
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  auto runtimeOptions = MakeRuntimeOptions(*options, argv[0]);
  if (!runtimeOptions.ok()) return Refuse(runtimeOptions.message(), 1);
  return RunApp(*options, *runtimeOptions);
}
