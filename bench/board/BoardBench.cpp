// Board benchmarks on a store of 1,000,000 stories, 1,000 of them with 100 comments each:
// feed page, comment page, acknowledged writes, store size against the raw JSON, sign-in.
//
// The store is built once per run in a temporary folder (or in $GH_BENCH_BOARD_DIR, kept and
// reused when it already holds a complete store), through TreeStore::Apply in batches of
// 20,000 writes, one transaction each.
//   board_bench --benchmark_filter=Feed     # one benchmark
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "board/AccessRules.h"
#include "board/AccountStore.h"
#include "board/EmbeddedBoard.h"
#include "board/server/StorageEngines.h"
#include "board/TreeStore.h"
#include "platform/board/BoardNode.h"
#include "platform/board/PushKeyMaker.h"
#include "platform/core/Log.h"

namespace gh {
namespace {

constexpr int STORIES = 1000000;
// Has to divide STORIES into equal steps: the commented stories are every 1000th one, at 0, 1000,
// 2000 and so on.
constexpr int STORIES_WITH_COMMENTS = 1000;
constexpr int COMMENTS_EACH = 100;
constexpr int USERS = 1000;
constexpr int FIRST_TIMESTAMP = 1600000000;

struct Fixture {
  std::string dir;
  bool temporary = false;
  std::vector<std::string> storyKeys;
  std::vector<std::string> commentedKeys;
  uint64_t rawJsonBytes = 0;
  uint64_t storeBytes = 0;
  std::unique_ptr<TreeStore> store;

  // The store is closed before its folder is removed. Members are destroyed only after this body,
  // so without the reset the files would go while the store still had them open.
  ~Fixture() {
    store.reset();
    if (temporary) std::filesystem::remove_all(dir);
  }
};

// For paths known to be well formed: the result of the parse is used without a check.
BoardPath P(const std::string& text) {
  return *BoardPath::Parse(text);
}

// Integer division comes first, so stories 4 and 5 both get 2 * 7 = 14 seconds after the start,
// and 6 and 7 get 21. The feed query therefore has to deal with equal timestamps. The largest
// value, for the last story, still fits an int.
int StoryTimestamp(int i) {
  return FIRST_TIMESTAMP + i / 2 * 7;
}  // pairs share a second

TreeValue MakeStory(int i, const std::string& authorId) {
  TreeValue story;
  story.Add("appVersion", TreeValue::Integer(110621));
  story.Add("author", TreeValue::String("user" + std::to_string(i % USERS)));
  story.Add("authorId", TreeValue::String(authorId));
  story.Add("content", TreeValue::String(
                           "We heard knocking in the walls of the old house every night at three, "
                           "and the spirit box said a name nobody knew. Story number " +
                           std::to_string(i) + "."));
  story.Add("postDate", TreeValue::String("12/7/2023 10:42:13 PM"));
  story.Add("timestamp", TreeValue::Integer(StoryTimestamp(i)));
  story.Add("title", TreeValue::String("The knocking at three, part " + std::to_string(i)));
  story.Add("votes", TreeValue::Integer(0));
  return story;
}

// The number i runs on across all stories, so the comments of one story take up a block of 100
// consecutive seconds; BM_CommentPage relies on this to pick its end time.
TreeValue MakeComment(int i, const std::string& key, const std::string& authorId) {
  TreeValue comment;
  comment.Add("age", TreeValue::String("Dec 7"));
  comment.Add("author", TreeValue::String("user" + std::to_string(i % USERS)));
  comment.Add("authorId", TreeValue::String(authorId));
  comment.Add("body", TreeValue::String("I heard it too, comment " + std::to_string(i)));
  comment.Add("commentId", TreeValue::String(key));
  comment.Add("timestamp", TreeValue::Integer(FIRST_TIMESTAMP + 100 + i));
  return comment;
}

std::unique_ptr<TreeStore> OpenStore(const std::string& dir) {
  StoreLocation where;
  where.filePath = dir + "/board.db";
  TreeStore::Options options;
  // The indexes are taken from the default access rules rather than listed here, so a change to
  // the rules also changes what this store is built and measured with.
  options.indexes = AccessRules::Default().indexes();
  auto store = StorageEngines::OpenTreeStore(where, options);
  if (!store) {
    // There is nothing to measure without a store, so a failure ends the whole run instead of one
    // benchmark.
    fprintf(stderr, "%s\n", store.message().c_str());
    std::abort();
  }
  return std::move(store).value();
}

// Builds the data on the first call and returns the same object afterwards. The benchmarks call it
// ahead of their timing loops, so the long build is not part of a measured time. Being static, the
// fixture lives until the program ends, when its destructor clears a temporary folder.
Fixture& GetFixture() {
  static std::unique_ptr<Fixture> fixture = [] {
    auto owned = std::make_unique<Fixture>();
    Fixture& f = *owned;
    const char* kept = std::getenv("GH_BENCH_BOARD_DIR");
    if (kept && *kept) {
      f.dir = kept;
    } else {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "gh-board-bench-XXXXXX").string();
      f.dir = mkdtemp(pattern.data());
      f.temporary = true;
    }
    std::filesystem::create_directories(f.dir);
    Log::SetEcho(false);
    int64_t clock = 1600000000000;
    // The key maker reads clock through the reference, so the steps added below move the time of
    // its keys: 3 ms for each story, then 1 ms for each comment.
    PushKeyMaker keys([&] { return clock; });
    std::vector<std::string> users;
    for (int u = 0; u < USERS; ++u) {
      std::string digits = std::to_string(u);
      // Padding in front keeps the ids distinct: user 7 is 27 letters and "7", user 999 is 25
      // letters and "999".
      users.push_back(std::string(28 - digits.size(), 'U') +
                      digits);  // 28 characters, like real ids
    }
    for (int i = 0; i < STORIES; ++i) {
      clock += 3;
      f.storyKeys.push_back(keys.MakeKey());
    }
    for (int i = 0; i < STORIES_WITH_COMMENTS; ++i)
      f.commentedKeys.push_back(f.storyKeys[i * (STORIES / STORIES_WITH_COMMENTS)]);

    // Looked up before the store is opened and filled. When the marker is there, the loops below
    // still run, because the keys and the raw JSON size are needed in each run, but they write
    // nothing.
    const bool complete = std::filesystem::exists(f.dir + "/complete");
    f.store = OpenStore(f.dir);
    auto started = std::chrono::steady_clock::now();
    std::vector<BoardWrite> batch;
    // Aborts on the first failed write, so the code after a flush can count on the whole batch
    // being stored. The batch is cleared after the move because a moved-from vector has no
    // promised content, and it is filled again.
    auto flush = [&] {
      for (const Status& status : f.store->Apply(std::move(batch))) {
        if (!status) {
          fprintf(stderr, "fixture write failed: %s\n", status.message().c_str());
          std::abort();
        }
      }
      batch.clear();
    };
    // The raw JSON of the whole tree, counted as it is written.
    f.rawJsonBytes = std::string(R"({"stories":{},"users":{}})").size();
    // Collects a flag per story for its author while the stories are made; with 1,000,000 stories
    // and 1,000 users each ends up with 1,000 flags, written at the end as part of the user.
    std::vector<TreeValue> userStories(USERS, TreeValue::Object());
    for (int i = 0; i < STORIES; ++i) {
      const std::string& author = users[i % USERS];
      TreeValue story = MakeStory(i, author);
      // The 4 bytes are the two quotes around the key, the colon and a comma. The size has to be
      // taken here, before the story is moved into the batch.
      f.rawJsonBytes += f.storyKeys[i].size() + 4 + story.ToJson().size();
      userStories[i % USERS].Add(f.storyKeys[i], TreeValue::Bool(true));
      if (!complete) {
        batch.push_back(BoardWrite::Set(P("stories/" + f.storyKeys[i]), std::move(story)));
        // The stories fill 50 batches exactly and the comments 5 more; the users go out in the
        // last flush.
        if (batch.size() == 20000) flush();
      }
    }
    int commentNumber = 0;
    for (const std::string& storyKey : f.commentedKeys) {
      // Adds the empty member that will hold this story's comments; their own bytes are added one
      // by one in the inner loop.
      f.rawJsonBytes += std::string(R"(,"comments":{})").size();
      for (int c = 0; c < COMMENTS_EACH; ++c, ++commentNumber) {
        clock += 1;
        std::string key = keys.MakeKey();
        TreeValue comment = MakeComment(commentNumber, key, users[commentNumber % USERS]);
        f.rawJsonBytes += key.size() + 4 + comment.ToJson().size();
        if (!complete) {
          batch.push_back(
              BoardWrite::Set(P("stories/" + storyKey + "/comments/" + key), std::move(comment)));
          if (batch.size() == 20000) flush();
        }
      }
    }
    for (int u = 0; u < USERS; ++u) {
      TreeValue user;
      user.Add("username", TreeValue::String("user" + std::to_string(u)));
      user.Add("stories", std::move(userStories[u]));
      f.rawJsonBytes += users[u].size() + 4 + user.ToJson().size();
      if (!complete) batch.push_back(BoardWrite::Set(P("users/" + users[u]), std::move(user)));
    }
    if (!complete) {
      flush();
      double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      fprintf(stderr, "fixture: %d stories, %d comments written in %.1f s\n", STORIES,
              STORIES_WITH_COMMENTS * COMMENTS_EACH, seconds);
      // Written only after the last flush has succeeded, so a build that was cut short leaves no
      // marker and the next run on the folder writes the data again.
      FILE* marker = fopen((f.dir + "/complete").c_str(), "w");
      if (marker) fclose(marker);
    }
    f.store.reset();  // closing checkpoints the journal into the file
    f.storeBytes = std::filesystem::file_size(f.dir + "/board.db");
    f.store = OpenStore(f.dir);
    return owned;
  }();
  return *fixture;
}

void BM_FeedPage(benchmark::State& state) {
  Fixture& f = GetFixture();
  std::mt19937 random(1);
  // Stops 20 short of the end so that even the last start has a full page of 10 behind it.
  std::uniform_int_distribution<int> pick(0, STORIES - 20);
  const BoardPath stories = P("stories");
  for (auto _ : state) {
    QueryOptions options;
    options.orderByChild = "timestamp";
    options.limit = 10;
    // With a pick of 5 the start is 14 seconds in, the second that stories 4 and 5 share, so the
    // page holds stories 4 to 13.
    options.startAt = TreeValue::Integer(StoryTimestamp(pick(random)));
    Result<TreeValue> page = f.store->Read(stories, options);
    if (!page || page->members().size() != 10) state.SkipWithError("short page");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_FeedPage)->Unit(benchmark::kMicrosecond);

void BM_CommentPage(benchmark::State& state) {
  Fixture& f = GetFixture();
  std::mt19937 random(2);
  std::uniform_int_distribution<int> pick(0, STORIES_WITH_COMMENTS - 1);
  for (auto _ : state) {
    int story = pick(random);
    QueryOptions options;
    options.orderByChild = "timestamp";
    options.limit = 15;
    options.limitFrom = QueryOptions::LimitFrom::Last;
    // Ends at the story's comment 60, so the page is comments 46 to 60: a page from the middle of
    // the list, with 39 later comments to pass over.
    options.endAt = TreeValue::Integer(FIRST_TIMESTAMP + 100 + story * COMMENTS_EACH + 60);
    Result<TreeValue> page =
        f.store->Read(P("stories/" + f.commentedKeys[story] + "/comments"), options);
    if (!page || page->members().size() != 15) state.SkipWithError("short page");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_CommentPage)->Unit(benchmark::kMicrosecond);

// The same feed page through the client interfaces of the embedded service: access rules, the
// request thread and the task included.
void BM_FeedPageThroughInterfaces(benchmark::State& state) {
  Fixture& f = GetFixture();
  // Gives up the fixture's store so that the embedded service can open the same folder. The block
  // below ends the service again before the store is reopened for the benchmarks that follow.
  f.store.reset();
  {
    EmbeddedBoard::Options options;
    options.dataDir = f.dir;
    // Cheap password hashing, since signing in is only preparation here; BM_SignIn measures the
    // real cost.
    options.accounts.hashPasses = 1;
    options.accounts.hashMemoryBytes = 8192;
    auto board = EmbeddedBoard::Open(options);
    auto user = board->SignIn("bench@example.com", "password1").Wait();
    // The account may exist already, from an earlier call of this function, from the other
    // benchmark that uses it or from a kept folder, so it is created only when signing in fails.
    if (!user.Succeeded()) user = board->CreateAccount("bench@example.com", "password1").Wait();
    std::mt19937 random(3);
    std::uniform_int_distribution<int> pick(0, STORIES - 20);
    BoardNode stories = board->Root().Child("stories");
    for (auto _ : state) {
      auto page = stories.OrderByChild("timestamp")
                      .First(10)
                      .StartAt(StoryTimestamp(pick(random)))
                      .ReadOnce()
                      .Wait();
      if (!page.Succeeded() || page.value->ChildrenCount() != 10) state.SkipWithError("short page");
    }
  }
  f.store = OpenStore(f.dir);
}
BENCHMARK(BM_FeedPageThroughInterfaces)->Unit(benchmark::kMicrosecond);

// One write, one durable commit, one at a time.
void BM_AcknowledgedWrite(benchmark::State& state) {
  Fixture& f = GetFixture();
  PushKeyMaker keys;
  int i = 0;
  for (auto _ : state) {
    Status done = f.store->Apply(
        BoardWrite::Set(P("stories/" + keys.MakeKey()), MakeStory(STORIES + i++, "benchwriter")));
    if (!done) state.SkipWithError(done.message().c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
// Goes by wall time, because waiting for the disk costs this thread hardly any CPU time and the
// rate would come out too high.
BENCHMARK(BM_AcknowledgedWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Writes issued without waiting through the embedded service, as the app issues them; the
// service commits consecutive writes together. Time until the last one is durable.
void BM_UnawaitedWritesThroughInterfaces(benchmark::State& state) {
  Fixture& f = GetFixture();
  f.store.reset();
  {
    EmbeddedBoard::Options options;
    options.dataDir = f.dir;
    options.accounts.hashPasses = 1;
    options.accounts.hashMemoryBytes = 8192;
    auto board = EmbeddedBoard::Open(options);
    auto user = board->SignIn("bench@example.com", "password1").Wait();
    if (!user.Succeeded()) user = board->CreateAccount("bench@example.com", "password1").Wait();
    BoardNode mine = board->Root().Child("users/" + user.value->userId + "/stories");
    for (auto _ : state) {
      Task<Done> last = Task<Done>::Succeeded(Done{});
      // Only the newest task is kept and waited for; the 1000 writes before the wait are what lets
      // the service group them.
      for (int i = 0; i < 1000; ++i) last = mine.NewChild().SetFlag(true);
      if (!last.Wait().Succeeded()) state.SkipWithError("write failed");
    }
    // One iteration is 1000 writes, so the reported rate is in writes, not rounds.
    state.SetItemsProcessed(state.iterations() * 1000);
  }
  f.store = OpenStore(f.dir);
}
BENCHMARK(BM_UnawaitedWritesThroughInterfaces)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The result is in the counters, not in the time. Both sizes were taken when the fixture was made,
// so writes by other benchmarks in this run do not change them.
void BM_StoreSize(benchmark::State& state) {
  Fixture& f = GetFixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.storeBytes);
  state.counters["store_MB"] = static_cast<double>(f.storeBytes) / 1e6;
  state.counters["raw_json_MB"] = static_cast<double>(f.rawJsonBytes) / 1e6;
  state.counters["store_over_json"] =
      static_cast<double>(f.storeBytes) / static_cast<double>(f.rawJsonBytes);
}
BENCHMARK(BM_StoreSize)->Iterations(1);

// Sign-in with the default password cost (Argon2id, 2 passes, 64 MiB).
void BM_SignIn(benchmark::State& state) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "gh-board-signin-XXXXXX").string();
  // Uses a folder and an account store of its own, apart from the fixture, so running this
  // benchmark alone does not build the million stories. The inner block closes the store before
  // the folder is removed.
  std::string dir = mkdtemp(pattern.data());
  {
    StoreLocation where;
    where.filePath = dir + "/accounts.db";
    auto accounts = StorageEngines::OpenAccountStore(where, {});
    (void)(*accounts)->CreateAccount("ann@example.com", "correct horse");
    for (auto _ : state) {
      auto session = (*accounts)->SignIn("ann@example.com", "correct horse", "bench");
      if (!session) state.SkipWithError(session.message().c_str());
    }
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SignIn)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace gh

BENCHMARK_MAIN();
