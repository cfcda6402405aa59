/*
 * Gives every test its own Runtime, scene and scratch folder, and takes them down again
 * afterwards. SetUp() registers the component types before it creates the runtime, then adds the
 * key hooks, the permission service and the scene, so the other helpers work only after it.
 * Press() and Release() merely queue keys; the hooks hand them to the keyboard during the next
 * frame that Frames() runs. Audio is not started by default: a test that needs it calls
 * StartAudio().
 */
#include "tests/tools/rods/ToolTestRuntime.h"

#include <unistd.h>

#include "platform/audio/RegisterAudioComponents.h"
#include "platform/audio/WavWriter.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneManager.h"
#include "platform/device/Keyboard.h"
#include "platform/device/ScreenOrientation.h"
#include "platform/media/RegisterMediaComponents.h"
#include "platform/ui/RegisterUi.h"
#include "tools/RegisterToolComponents.h"
#include "tools/rods/RegisterRodsComponents.h"

namespace gh::test {

// Presses and releases keys in the input step of the next frame.
class ToolTestRuntime::KeyHooks : public FrameHooks {
 public:
  // Presses go in before releases, so a key queued for both in the same frame ends up released.
  // Clearing the lists makes each request count for one frame.
  void DeliverInput() override {
    Keyboard& keyboard = Runtime::Get().services().Get<Keyboard>();
    keyboard.BeginFrame();
    for (Key k : presses) keyboard.Press(k);
    for (Key k : releases) keyboard.Release(k);
    presses.clear();
    releases.clear();
  }
  std::vector<Key> presses;
  std::vector<Key> releases;
};

// Defined here and not in the header because unique_ptr needs the complete KeyHooks type to
// destroy it.
ToolTestRuntime::ToolTestRuntime() = default;
ToolTestRuntime::~ToolTestRuntime() = default;

void ToolTestRuntime::SetUp() {
  RegisterUiComponents();
  RegisterAudioComponents();
  RegisterMediaComponents();
  RegisterToolComponents();
  RegisterRodsComponents();
  Log::SetEcho(false);
  // Drops lines logged by an earlier test in the same process.
  Log::TakeLines();
  // The process id keeps test processes that run side by side out of each other's folders.
  scratch_ = std::filesystem::temp_directory_path() /
             ("gh-tool-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(scratch_);
  std::filesystem::create_directories(scratch_ / "data");
  RuntimeOptions options;
  options.fixedStep = STEP;
  options.contentRoot = scratch_;
  options.generatedRoot = scratch_ / "generated";
  options.dataDir = scratch_ / "data";
  runtime_ = std::make_unique<Runtime>(options);
  keys_ = std::make_unique<KeyHooks>();
  // The runtime gets a plain pointer while the fixture keeps ownership, so TearDown() removes the
  // hooks before the runtime goes.
  runtime_->AddFrameHooks(keys_.get());
  UsePermissions(true);
  scene_ = &runtime_->scenes().CreateScene("ToolTest");
}

void ToolTestRuntime::TearDown() {
  runtime_->RemoveFrameHooks(keys_.get());
  runtime_.reset();
  // Both services belonged to the runtime that was just destroyed.
  audio_ = nullptr;
  permissions_ = nullptr;
  std::filesystem::remove_all(scratch_);
}

void ToolTestRuntime::StartAudio(const std::filesystem::path& micFile,
                                 const std::filesystem::path& wavPath) {
  runtime_->services().Remove<AudioService>();
  audio_ = nullptr;
  AudioServiceOptions options;
  options.output = AudioOutput::Offline;
  options.followFrames = true;
  options.micFile = micFile;
  options.wavPath = wavPath;
  auto service = AudioService::Start(options);
  // A failed start leaves this function only, not the calling test, which then goes on with audio_
  // null.
  ASSERT_TRUE(service.ok()) << service.message();
  audio_ = &runtime_->services().Add(std::move(*service));
}

void ToolTestRuntime::UsePermissions(bool grantAll) {
  permissions_ = &Runtime::Get().services().Add(std::make_shared<PermissionService>(grantAll));
}

void ToolTestRuntime::Frames(int n) {
  for (int i = 0; i < n; ++i) runtime_->RunFrame();
}

void ToolTestRuntime::Press(Key key) { keys_->presses.push_back(key); }
void ToolTestRuntime::Release(Key key) { keys_->releases.push_back(key); }

std::filesystem::path ToolTestRuntime::WriteWav(const std::string& name,
                                                const std::vector<float>& samples, int rate) {
  const auto path = scratch_ / name;
  auto writer = WavWriter::Create(path, 1, rate);
  // EXPECT is used because ASSERT cannot return from a function with a result. The path comes back
  // even when writing failed.
  EXPECT_TRUE(writer.ok()) << writer.message();
  if (writer.ok()) {
    EXPECT_TRUE((*writer)->Write(samples).ok());
    EXPECT_TRUE((*writer)->Close().ok());
  }
  return path;
}

SceneObject& ToolTestRuntime::NewObject(const std::string& name, SceneObject* parent) {
  SceneObject& o = parent ? parent->AddChild(name) : scene_->CreateRoot(name);
  o.SetActive(false);
  return o;
}

}  // namespace gh::test
