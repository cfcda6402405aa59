/*
 * Sets up and takes down the runtime, sound service and scene that the media tests share, and
 * records player events. SetUp must run before the helpers, since NewPlayer needs scene_ and
 * Frames needs runtime_. Events raised while frames run are appended to seen_, which Kinds and
 * Count then filter by player name.
 */
#include "tests/media/MediaTest.h"

#include <algorithm>
#include <random>

#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneManager.h"
#include "platform/media/RegisterMediaComponents.h"
#include "platform/ui/RegisterUi.h"

namespace gh::test {

TempFolder::TempFolder() {
  std::random_device random;
  // Two random numbers in the name keep test processes running side by side out of each other's
  // folder.
  path_ = std::filesystem::temp_directory_path() /
          ("ghosthunt-media-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, which matters inside a destructor.
  std::filesystem::remove_all(path_, ec);
}

void MediaTest::SetUp() {
  RegisterUiComponents();
  RegisterMediaComponents();
  Log::SetEcho(false);
  // Discards lines left from earlier tests, so a test that searches the log sees its own.
  Log::TakeLines();
  RuntimeOptions options;
  options.fixedStep = STEP;
  options.dataDir = folder_.path() / "data";
  runtime_ = std::make_unique<Runtime>(options);
  AudioServiceOptions audio;
  audio.output = AudioOutput::Offline;
  audio.followFrames = false;
  auto service = AudioService::Start(audio);
  ASSERT_TRUE(service.ok()) << service.message();
  // The runtime holds the service from here on; audio_ is a borrowed pointer.
  audio_ = &runtime_->services().Add(std::move(*service));
  scene_ = &runtime_->scenes().CreateScene("MediaTest");
}

void MediaTest::TearDown() {
  scene_ = nullptr;
  // Destroying the runtime ends the scene and the sound service, so both borrowed pointers are
  // cleared around it. seen_ still exists at this point, so a listener called during the teardown
  // can record.
  runtime_.reset();
  audio_ = nullptr;
}

std::string MediaTest::Clip(const std::string& name, const ClipSpec& spec) {
  const std::filesystem::path path = folder_.path() / name;
  Status written = WriteClip(path, spec);
  EXPECT_TRUE(written.ok()) << written.message();
  return path.string();
}

VideoPlayer& MediaTest::NewPlayer(const std::string& name, const std::string& url,
                                  bool autoPlay) {
  SceneObject& object = scene_->CreateRoot(name);
  // The object stays inactive until the address, autoPlay and the listener are in place; otherwise
  // the player could start without them and its first events would go unrecorded.
  object.SetActive(false);
  VideoPlayer& player = object.AddComponent<VideoPlayer>();
  player.url = url;
  player.autoPlay = autoPlay;
  player.events.AddListener([this, name](VideoPlayer*, VideoEventKind kind, VideoError error) {
    seen_.push_back({name, kind, error, frame()});
  });
  object.SetActive(true);
  return player;
}

void MediaTest::Frames(int n) {
  for (int i = 0; i < n; ++i) runtime_->RunFrame();
}

std::vector<VideoEventKind> MediaTest::Kinds(const std::string& player) const {
  std::vector<VideoEventKind> kinds;
  for (const SeenEvent& e : seen_) {
    if (e.player == player) kinds.push_back(e.kind);
  }
  return kinds;
}

size_t MediaTest::Count(const std::string& player, VideoEventKind kind) const {
  return std::count_if(seen_.begin(), seen_.end(), [&](const SeenEvent& e) {
    return e.player == player && e.kind == kind;
  });
}

}  // namespace gh::test
