// The story feed on a board of 1,000,000 stories, drawn by the software renderer at the headless
// picture's size (450 x 800) and at the phone's full size (1080 x 1920):
//   FeedFirstPage   from showing the feed screen to the frame in which its first ten panels are
//                   placed (the read on the embedded board's thread included);
//   FeedScroll      one frame while scrolling down through 500 placed stories (a step of the
//                   scroll position per frame); counter max_frame_ms is the slowest frame.
// The board is built once in a temporary folder (or in $GH_BENCH_STORIES_DIR, kept and reused
// when complete) with the store's batch writes; the screens are the test scene of the stories.
//   stories_bench --benchmark_filter=FirstPage
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/RegisterAppComponents.h"
#include "app/UIManager.h"
#include "board/AccessRules.h"
#include "board/EmbeddedBoard.h"
#include "board/TreeStore.h"
#include "board/server/StorageEngines.h"
#include "notify/RegisterNotifyComponents.h"
#include "platform/board/BoardServices.h"
#include "platform/board/PushKeyMaker.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneManager.h"
#include "platform/media/RegisterMediaComponents.h"
#include "platform/render/Display.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RegisterUi.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/UiInput.h"
#include "stories/GetStories.h"
#include "stories/RegisterStoryComponents.h"

namespace gh {
namespace {

namespace fs = std::filesystem;
constexpr int STORIES = 1000000;
constexpr int FIRST_TIMESTAMP = 1600000000;

TreeValue MakeStory(int i) {
  TreeValue story;
  story.Add("appVersion", TreeValue::Integer(110621));
  story.Add("author", TreeValue::String("hunter" + std::to_string(i % 1000)));
  story.Add("authorId", TreeValue::String("U" + std::to_string(i % 1000)));
  story.Add("content", TreeValue::String("We heard knocking in the walls every night at three, and "
                                         "the spirit box said a name nobody knew. Story " +
                                         std::to_string(i) + "."));
  story.Add("postDate", TreeValue::String("12/7/2023 10:42:13 PM"));
  story.Add("timestamp", TreeValue::Integer(FIRST_TIMESTAMP + i / 3));  // threes share a second
  story.Add("title", TreeValue::String("The knocking at three, part " + std::to_string(i)));
  story.Add("votes", TreeValue::Integer(0));
  return story;
}

// The board's folder, with the stories written once.
const std::string& BoardDir() {
  static const std::string dir = [] {
    std::string path;
    const char* kept = std::getenv("GH_BENCH_STORIES_DIR");
    if (kept && *kept) {
      path = kept;
    } else {
      std::string pattern = (fs::temp_directory_path() / "gh-stories-bench-XXXXXX").string();
      path = mkdtemp(pattern.data());
      std::atexit([] {
        std::error_code ec;
        fs::remove_all(BoardDir(), ec);
      });
    }
    fs::create_directories(path);
    if (fs::exists(path + "/complete")) return path;
    StoreLocation where;
    where.filePath = path + "/board.db";
    TreeStore::Options options;
    options.indexes = AccessRules::Default().indexes();
    auto store = StorageEngines::OpenTreeStore(where, options);
    if (!store) std::abort();
    int64_t clock = 1600000000000;
    PushKeyMaker keys([&] { return clock; });
    std::vector<BoardWrite> batch;
    for (int i = 0; i < STORIES; ++i) {
      clock += 3;
      batch.push_back(
          BoardWrite::Set(*BoardPath::Parse("stories/" + keys.MakeKey()), MakeStory(i)));
      if (batch.size() == 20000 || i + 1 == STORIES) {
        for (const Status& status : (*store)->Apply(std::move(batch))) {
          if (!status) std::abort();
        }
        batch.clear();
      }
    }
    FILE* marker = fopen((path + "/complete").c_str(), "w");
    if (marker) fclose(marker);
    return path;
  }();
  return dir;
}

// The app's runtime, drawn headless at full size, with the story screens over the board.
class Screens {
 public:
  Screens(int width, int height) {
    Log::SetEcho(false);
    RegisterUiComponents();
    RegisterMediaComponents();
    RegisterAppComponents();
    RegisterNotifyComponents();
    RegisterStoryComponents();
    EmbeddedBoard::Options boardOptions;
    boardOptions.dataDir = BoardDir();
    boardOptions.accounts.hashPasses = 1;
    boardOptions.accounts.hashMemoryBytes = 8192;
    board_ = EmbeddedBoard::Open(boardOptions);
    if (!board_->SignIn("bench@example.com", "password1").Wait().Succeeded())
      board_->CreateAccount("bench@example.com", "password1").Wait();

    content_ = fs::temp_directory_path() / ("gh-stories-bench-content-" + std::to_string(getpid()));
    fs::remove_all(content_);
    fs::create_directories(content_ / "scenes");
    const fs::path source = GHOSTHUNT_SOURCE_ROOT;
    fs::create_directory_symlink(source / "scenes/templates", content_ / "scenes/templates");
    fs::create_directory_symlink(source / "assets", content_ / "assets");
    fs::copy_file(source / "tests/stories/StoryScreens.json", content_ / "scenes/Stories.json");

    RuntimeOptions options;
    options.fixedStep = 1.0 / 60.0;
    options.contentRoot = content_;
    runtime_ = std::make_unique<Runtime>(options);
    ProvideBoard(runtime_->services(), board_);
    input_ = std::make_unique<UiInput>(*runtime_);
    DisplayOptions displayOptions;
    displayOptions.headless = true;
    displayOptions.width = width;
    displayOptions.height = height;
    auto display = Display::Open(*runtime_, *input_, displayOptions);
    if (!display.ok()) {
      error_ = display.message();
      return;
    }
    display_ = std::move(display).value();
    runtime_->AddFrameHooks(display_.get());
    runtime_->AddFrameHooks(input_.get());
    if (!runtime_->scenes().LoadNow("Stories", LoadMode::Replace).ok()) error_ = "no scene";
  }
  ~Screens() {
    if (display_) runtime_->RemoveFrameHooks(display_.get());
    display_.reset();
    input_.reset();
    runtime_.reset();
    board_.reset();
    fs::remove_all(content_);
  }

  const std::string& error() const { return error_; }
  Runtime& runtime() { return *runtime_; }
  SceneObject* Find(const std::string& path) {
    return runtime_->scenes().FindObject("Stories/Menu/Screens/" + path);
  }
  GetStories& Feed() { return *Find("Stories")->GetComponent<GetStories>(); }
  void Show(const std::string& screen) { UIManager::instance()->ToggleScreen(Find(screen)); }
  // Runs frames until the feed has placed its pages.
  void FramesUntilPlaced() {
    while (!Feed().finishedLoadingStories) {
      runtime_->RunFrame();
      std::this_thread::yield();
    }
  }

 private:
  std::shared_ptr<EmbeddedBoard> board_;
  fs::path content_;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<UiInput> input_;
  std::unique_ptr<Display> display_;
  std::string error_;
};

void FeedFirstPage(benchmark::State& state) {
  Screens screens(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!screens.error().empty()) return state.SkipWithError(screens.error().c_str());
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    screens.Show("Stories");
    screens.FramesUntilPlaced();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    screens.Show("NewStory");
    screens.runtime().RunFrame();
  }
}
BENCHMARK(FeedFirstPage)->Args({450, 800})->Args({1080, 1920})->UseManualTime()->Unit(benchmark::kMillisecond);

void FeedScroll(benchmark::State& state) {
  Screens screens(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!screens.error().empty()) return state.SkipWithError(screens.error().c_str());
  screens.Show("Stories");
  screens.FramesUntilPlaced();
  for (int i = 0; i < 40; ++i) screens.runtime().RunFrame();  // past the settle delay
  SceneObject* page = screens.Feed().page.get();
  while (page->childCount() < 720) {  // the top 69% of the content then holds 500 stories
    screens.Feed().AtEnd({0, 0});
    screens.FramesUntilPlaced();
  }
  auto& scroll = *screens.Find("Stories/Scroll")->GetComponent<ScrollView>();
  scroll.SetVerticalNormalizedPosition(1);
  for (int i = 0; i < 30; ++i) screens.runtime().RunFrame();
  const int framesPerPass = 600;
  int frame = 0;
  double slowest = 0;
  for (auto _ : state) {
    // Stays above the paging limit, so no page is read while scrolling.
    scroll.SetVerticalNormalizedPosition(1.0f - 0.69f * static_cast<float>(frame % framesPerPass) /
                                                    framesPerPass);
    auto start = std::chrono::steady_clock::now();
    screens.runtime().RunFrame();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    slowest = std::max(slowest, seconds);
    state.SetIterationTime(seconds);
    ++frame;
  }
  state.counters["stories"] = static_cast<double>(page->childCount());
  state.counters["max_frame_ms"] = slowest * 1000;
}
BENCHMARK(FeedScroll)->Args({450, 800})->Args({1080, 1920})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1200);

}  // namespace
}  // namespace gh

BENCHMARK_MAIN();
