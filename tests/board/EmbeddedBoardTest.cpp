// The embedded service through the client interfaces only, with real threads: notification and
// continuation threads, request order, the stories of two users across a restart, and a damaged
// database file.
#include "board/EmbeddedBoard.h"
#include "board/SqliteConnection.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/board/BoardNode.h"
#include "platform/core/Log.h"
#include "tests/board/BoardTestSupport.h"

namespace gh {
namespace {

using test::PumpMainThreadUntil;

EmbeddedBoard::Options TestOptions(const std::string& dir) {
  EmbeddedBoard::Options options;
  options.dataDir = dir;
  test::UseTestPasswordCost(options.accounts);
  return options;
}

template <class T>
TaskOutcome<T> Await(const Task<T>& task) {
  return task.Wait();
}

class EmbeddedBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The queue is shared by the whole process, so callbacks left by an earlier test are run off
    // before this board exists.
    MainThreadQueue::Get().RunPending();
    board_ = EmbeddedBoard::Open(TestOptions(dir_.path()));
    ASSERT_TRUE(board_->openError().empty()) << board_->openError();
  }

  // Creating the account also signs it in, so the name is written as the new user, and a later
  // SignUp switches users without a sign-out. The name write is not awaited; callers rely on
  // requests being carried out in order. A failed creation is recorded and yields an empty user,
  // as ASSERT cannot be used in a function that returns a value.
  BoardUser SignUp(const std::string& email, const std::string& name) {
    TaskOutcome<BoardUser> created = Await(board_->CreateAccount(email, "password1"));
    EXPECT_TRUE(created.Succeeded()) << created.message;
    BoardUser user = created.value.value_or(BoardUser{});
    board_->Root().Child("users/" + user.userId + "/username").SetText(name);
    return user;
  }

  test::TempDir dir_;
  std::shared_ptr<EmbeddedBoard> board_;
};

// Counts the notices one by one: the current state on registering, then one each for the account
// creation, the sign-out and the sign-in. Waiting for an exact size before each next step keeps
// two changes from being mixed up.
TEST_F(EmbeddedBoardTest, StateListenersHearOnTheMainThreadOnceAtOnceAndAfterEachChange) {
  const std::thread::id mainThread = std::this_thread::get_id();
  std::vector<std::string> heard;  // touched on the main thread only
  int id = board_->AddStateListener([&](const std::optional<BoardUser>& user) {
    EXPECT_EQ(std::this_thread::get_id(), mainThread);
    heard.push_back(user ? user->email : "none");
  });
  ASSERT_TRUE(PumpMainThreadUntil([&] { return heard.size() == 1; }));
  EXPECT_EQ(heard[0], "none");

  TaskOutcome<BoardUser> created = Await(board_->CreateAccount("ann@example.com", "password1"));
  ASSERT_TRUE(created.Succeeded());
  ASSERT_TRUE(PumpMainThreadUntil([&] { return heard.size() == 2; }));
  EXPECT_EQ(heard[1], "ann@example.com");
  board_->SignOut();
  ASSERT_TRUE(PumpMainThreadUntil([&] { return heard.size() == 3; }));
  EXPECT_EQ(heard[2], "none");
  ASSERT_TRUE(Await(board_->SignIn("ann@example.com", "password1")).Succeeded());
  ASSERT_TRUE(PumpMainThreadUntil([&] { return heard.size() == 4; }));

  // The listener is removed before the sign-out, so that change must not reach it and the count
  // stays at 4.
  board_->RemoveStateListener(id);
  board_->SignOut();
  test::PumpMainThreadFor(std::chrono::milliseconds(200));  // time for a stray notice
  EXPECT_EQ(heard.size(), 4u);
}

TEST_F(EmbeddedBoardTest, ContinuationsRunWhereTheyAskAndCarryTheOutcome) {
  const std::thread::id mainThread = std::this_thread::get_id();
  // The worker sets these flags while this thread polls them, so they are atomic. The outcome kept
  // in onMain needs no such care, because its callback runs inside the pump on this same thread.
  std::atomic<bool> workerRan{false};
  std::atomic<bool> workerOnOtherThread{false};
  std::optional<TaskOutcome<BoardUser>> onMain;

  Task<BoardUser> created = board_->CreateAccount("ann@example.com", "password1");
  created.ContinueOnWorker([&](const TaskOutcome<BoardUser>& outcome) {
    workerOnOtherThread = std::this_thread::get_id() != mainThread && outcome.Succeeded();
    // Set last, so that once the polling thread sees it, the result of the thread check is already
    // stored.
    workerRan = true;
  });
  created.ContinueOnMainThread([&](const TaskOutcome<BoardUser>& outcome) {
    EXPECT_EQ(std::this_thread::get_id(), mainThread);
    onMain = outcome;
  });
  // Main-thread continuations run only when the queue is pumped, so a plain wait on the task would
  // not be enough here.
  ASSERT_TRUE(PumpMainThreadUntil([&] { return onMain.has_value() && workerRan; }));
  EXPECT_TRUE(workerOnOtherThread);
  ASSERT_TRUE(onMain->Succeeded());
  EXPECT_EQ(onMain->value->email, "ann@example.com");

  // A continuation added after the end still runs, on its thread.
  std::optional<TaskOutcome<BoardUser>> late;
  // The task has already ended, yet the callback must still go through the queue. Callers can then
  // rely on it not running inside their own call.
  created.ContinueOnMainThread([&](const TaskOutcome<BoardUser>& outcome) { late = outcome; });
  EXPECT_FALSE(late.has_value());  // not inside the call
  ASSERT_TRUE(PumpMainThreadUntil([&] { return late.has_value(); }));

  // Failures carry the service's message.
  TaskOutcome<BoardUser> duplicate = Await(board_->CreateAccount("ann@example.com", "password1"));
  ASSERT_TRUE(duplicate.Failed());
  EXPECT_EQ(duplicate.message, AccountStore::EMAIL_TAKEN);
  TaskOutcome<BoardUser> wrong = Await(board_->SignIn("ann@example.com", "password2"));
  EXPECT_EQ(wrong.message, AccountStore::WRONG_CREDENTIALS);

  // Readiness ends on a worker with the status.
  std::atomic<bool> readyOnWorker{false};
  Task<BackendStatus> ready = board_->CheckReady();
  ready.ContinueOnWorker([&](const TaskOutcome<BackendStatus>& outcome) {
    readyOnWorker = std::this_thread::get_id() != mainThread && outcome.value->IsAvailable();
  });
  Await(ready);
  // The end of the task does not mean its continuation has run, so the flag is waited for
  // separately.
  ASSERT_TRUE(PumpMainThreadUntil([&] { return readyOnWorker.load(); }));
}

// Issues hundreds of writes without waiting, then one read that must see the result of them all.
// Any swap of two writes to the same place could leave a wrong name or a story flag that should be
// gone.
TEST_F(EmbeddedBoardTest, UnawaitedWritesAreCarriedOutInTheOrderIssued) {
  BoardUser ann = SignUp("ann@example.com", "Ann");
  BoardNode name = board_->Root().Child("users/" + ann.userId + "/username");
  BoardNode stories = board_->Root().Child("users/" + ann.userId + "/stories");
  // From several threads in turn and from this one, none awaited.
  for (int i = 0; i < 300; ++i) {
    name.SetText("n" + std::to_string(i));
    if (i % 3 == 0) stories.Child("s" + std::to_string(i)).SetFlag(true);
    // Each third step sets its own flag and removes the previous one: at i = 3, s3 is set and s0
    // removed. The last such step is i = 297, which removes s294 and leaves s297 alone.
    if (i % 3 == 0 && i > 0) stories.Child("s" + std::to_string(i - 3)).Remove();
  }
  // Waiting for this read is enough, as it was issued after the writes and so runs after them.
  TaskOutcome<BoardSnapshot> read = Await(board_->Root().Child("users/" + ann.userId).ReadOnce());
  ASSERT_TRUE(read.Succeeded()) << read.message;
  EXPECT_EQ(read.value->Child("username").Text(), "n299");
  EXPECT_EQ(read.value->Child("stories").ChildrenCount(), 1u);
  EXPECT_TRUE(read.value->Child("stories").Child("s297").Exists());

  // Writes issued while signed in are judged as that user even if they run after sign-out.
  for (int i = 0; i < 50; ++i) name.SetText("late" + std::to_string(i));
  // Issued before the sign-out and awaited after it. It must succeed under Ann's rights, while the
  // write issued after the sign-out is denied.
  Task<Done> last = name.SetText("final");
  board_->SignOut();
  EXPECT_TRUE(Await(last).Succeeded());
  TaskOutcome<Done> signedOut = Await(name.SetText("after"));
  EXPECT_EQ(signedOut.message, Board::PERMISSION_DENIED);
}

// Tries a key with a dot, broken JSON, a numeric start without an ordering child, and a page of
// zero. Each must come back as a failed task.
TEST_F(EmbeddedBoardTest, BadRequestsFailWithAMessageAndChangeNothing) {
  BoardUser ann = SignUp("ann@example.com", "Ann");
  BoardNode user = board_->Root().Child("users/" + ann.userId);
  EXPECT_FALSE(Await(user.Child("bad.key").SetText("x")).Succeeded());
  EXPECT_FALSE(Await(board_->Root().Child("stories").NewChild().SetJson("{broken")).Succeeded());
  EXPECT_FALSE(Await(board_->Root().Child("stories").First(3).StartAt(5.0).ReadOnce()).Succeeded());
  EXPECT_FALSE(Await(board_->Root().Child("stories").First(0).ReadOnce()).Succeeded());
  TaskOutcome<BoardSnapshot> read = Await(user.ReadOnce());
  // Comparing the whole node's text, not just the name, also shows that no stray child was added
  // by the refused write.
  EXPECT_EQ(read.value->Text(), R"({"username":"Ann"})");
}

// Two users post stories and comments as the app lays them out, page through them, one is
// refused deleting the other's story, and everything is found again after a restart.
// A user name is taken once, whatever its case: a second user's write of it is refused as a
// conflict and leaves nothing behind, and a write refused for another reason claims nothing.
TEST_F(EmbeddedBoardTest, TheFirstAccountModeratesTheBoard) {
  // The argument picks only the path. The read itself is made as whoever is signed in at that
  // moment, which is how Bob comes to ask for Ann's entry below.
  auto entry = [&](const BoardUser& user) {
    return Await(board_->Root().Child("moderators/" + user.userId).ReadOnce());
  };
  auto reports = [&] { return Await(board_->Root().Child("reports").ReadOnce()); };
  BoardUser ann = SignUp("ann@example.com", "Ann");
  // No test step writes this entry: the board itself made it when the first account was created,
  // with the address as its value.
  EXPECT_EQ(entry(ann).value->Text(), "ann@example.com");
  EXPECT_TRUE(reports().Succeeded()) << "what the rules give moderators only";

  // From here on the reads are Bob's. His own entry is readable but absent, while Ann's is refused
  // outright, so a missing entry and a forbidden one stay distinct.
  BoardUser bob = SignUp("bob@example.com", "Bob");
  EXPECT_FALSE(entry(bob).value->Exists());
  EXPECT_TRUE(entry(ann).Failed()) << "nobody reads another's entry";
  TaskOutcome<BoardSnapshot> refused = reports();
  ASSERT_TRUE(refused.Failed());
  EXPECT_EQ(refused.code, ErrorCode::Denied);
}

// Runs a table of name writes as Bob against one board and checks the error code of each. Conflict
// means that the name is taken, Denied that the rules refuse the write.
TEST_F(EmbeddedBoardTest, AUserNameIsTakenOnceWhateverItsCase) {
  // The name has a letter outside ASCII, so folding only A to Z would miss the clash with
  // "åSA.aNN/1". It also holds a dot and a slash, which a single path key cannot.
  BoardUser ann = SignUp("ann@example.com", "Åsa.Ann/1");
  ASSERT_TRUE(Await(board_->Root().Child("users/" + ann.userId + "/username").SetText("Åsa.Ann/1"))
                  .Succeeded());  // written again, as a resent write is: still hers
  BoardUser bob = SignUp("bob@example.com", "Bob");
  struct Case {
    const char* what;
    std::string path, json;
    // No value means that the write must succeed.
    std::optional<ErrorCode> refused;
  };
  const std::string bobs = "users/" + bob.userId;
  // The name is tried both on its own node and inside a whole user node, so a write one level up
  // cannot slip past the uniqueness check. The last case changes only the case of Bob's own name,
  // which must not clash with itself.
  const std::vector<Case> cases = {
      {"another case", bobs + "/username", R"("åSA.aNN/1")", ErrorCode::Conflict},
      {"as a whole node", bobs, R"({"username":"ÅSA.ANN/1"})", ErrorCode::Conflict},
      {"another user's name node", "users/" + ann.userId + "/username", R"("Carol")",
       ErrorCode::Denied},
      {"too long", bobs + "/username", "\"" + std::string(41, 'c') + "\"", ErrorCode::Denied},
      {"a free name in another case", bobs + "/username", R"("BOB")", std::nullopt},
  };
  for (const Case& c : cases) {
    TaskOutcome<Done> written = Await(board_->Root().Child(c.path).SetJson(c.json));
    if (c.refused) {
      ASSERT_TRUE(written.Failed()) << c.what;
      EXPECT_EQ(written.code, *c.refused) << c.what << ": " << written.message;
    } else {
      EXPECT_TRUE(written.Succeeded()) << c.what << ": " << written.message;
    }
  }
  // The last accepted spelling is what is stored, so case is ignored when comparing names but kept
  // in the data.
  EXPECT_EQ(Await(board_->Root().Child(bobs + "/username").ReadOnce()).value->Text(), "BOB");
  // Names refused for other reasons claimed nothing: a third user can take them.
  BoardUser carol = SignUp("carol@example.com", "Carol");
  TaskOutcome<BoardSnapshot> carols =
      Await(board_->Root().Child("users/" + carol.userId + "/username").ReadOnce());
  // "Carol" was refused earlier when Bob tried to write it to Ann's node. Had that attempt
  // reserved the name, this sign-up's write would have failed and the node would not hold it.
  EXPECT_EQ(carols.value->Text(), "Carol");
}

// Builds a fixed set of stories and comments, runs the same checks before and after reopening the
// board, and ends with deletions. Because the checks use exact keys and counts, a new story or
// comment in the setup means working them out again.
TEST_F(EmbeddedBoardTest, TwoUsersPostPageAndFindEverythingAfterARestart) {
  BoardUser ann = SignUp("ann@example.com", "Ann");
  BoardNode root = board_->Root();
  auto postStory = [&](const BoardUser& user, const std::string& name, int i, int timestamp) {
    // The new key is known at once, without waiting for a write, so the story and the user's link
    // to it can be issued back to back.
    BoardNode story = root.Child("stories").NewChild();
    story.SetJson(R"({"title":"Story )" + std::to_string(i) +
                  R"(","postDate":"12/7/2023 10:00:00 PM","authorId":")" + user.userId +
                  R"(","author":")" + name + R"(","content":"Boo","votes":0,"timestamp":)" +
                  std::to_string(timestamp) + R"(,"appVersion":110621})");
    root.Child("users/" + user.userId + "/stories/" + story.Key()).SetFlag(true);
    return story.Key();
  };
  std::vector<std::string> annStories;
  for (int i = 0; i < 12; ++i)
    annStories.push_back(postStory(ann, "Ann", i, 1000 + i / 2));  // pairs share a second

  board_->SignOut();
  BoardUser bob = SignUp("bob@example.com", "Bob");
  // Timestamp 2000 places Bob's story after all of Ann's, which run from 1000 to 1005.
  std::string bobStory = postStory(bob, "Bob", 99, 2000);
  for (int i = 0; i < 20; ++i) {
    BoardNode comment = root.Child("stories/" + annStories[0] + "/comments").NewChild();
    comment.SetJson(R"({"author":"Bob","age":"Dec 7","body":"c)" + std::to_string(i) +
                    R"(","authorId":")" + bob.userId + R"(","commentId":")" + comment.Key() +
                    R"(","timestamp":)" + std::to_string(5000 + i) + "}");
  }
  // Bob may not delete Ann's story.
  TaskOutcome<Done> refused = Await(root.Child("stories/" + annStories[0]).Remove());
  EXPECT_EQ(refused.message, Board::PERMISSION_DENIED);

  // Holds root by reference, so the same checks run against the reopened board once root is
  // reassigned. An ASSERT that fails in here leaves the lambda, not the whole test.
  auto checkEverything = [&] {
    // Feed: first page of 10 oldest, then from the last timestamp placed (inclusive).
    TaskOutcome<BoardSnapshot> page =
        Await(root.Child("stories").OrderByChild("timestamp").First(10).ReadOnce());
    ASSERT_TRUE(page.Succeeded()) << page.message;
    std::vector<BoardSnapshot> children = page.value->Children();
    ASSERT_EQ(children.size(), 10u);
    // Stories 0 and 1 share timestamp 1000, 2 and 3 share 1001, and so on. Stories with equal
    // timestamps must come back in the order they were created.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(children[i].Key(), annStories[i]);
    EXPECT_EQ(children[0].Child("author").Text(), "Ann");
    EXPECT_EQ(children[0].Child("timestamp").Text(), "1000");
    EXPECT_EQ(children[0].Child("votes").Text(), "0");
    EXPECT_EQ(children[0].Child("comments").ChildrenCount(), 20u);
    // The tenth story is number 9, with timestamp 1000 + 9 / 2 = 1004.
    double lastTimestamp = std::stod(children.back().Child("timestamp").Text());
    TaskOutcome<BoardSnapshot> next = Await(root.Child("stories")
                                                .OrderByChild("timestamp")
                                                .First(10)
                                                .StartAt(lastTimestamp)
                                                .ReadOnce());
    std::vector<std::string> nextKeys;
    for (const BoardSnapshot& child : next.value->Children()) nextKeys.push_back(child.Key());
    // The start is inclusive, so stories 8 and 9, both at 1004, appear on this page too. Stories
    // 10 and 11 follow at 1005, then Bob's at 2000. A reader that pages this way has to drop the
    // keys it already holds.
    EXPECT_EQ(nextKeys, (std::vector<std::string>{annStories[8], annStories[9], annStories[10],
                                                  annStories[11], bobStory}));

    // Comments: the 15 newest, then the next older page ending at the boundary.
    BoardNode comments = root.Child("stories/" + annStories[0] + "/comments");
    TaskOutcome<BoardSnapshot> newest =
        Await(comments.OrderByChild("timestamp").Last(15).ReadOnce());
    std::vector<BoardSnapshot> got = newest.value->Children();
    ASSERT_EQ(got.size(), 15u);
    // Of comments c0 to c19, the last 15 are c5 to c19. They still come oldest first, although the
    // page is cut from the newest end.
    EXPECT_EQ(got.front().Child("body").Text(), "c5");
    EXPECT_EQ(got.back().Child("body").Text(), "c19");
    EXPECT_EQ(got.back().Child("commentId").Text(), got.back().Key());
    TaskOutcome<BoardSnapshot> older =
        Await(comments.OrderByChild("timestamp").Last(15).EndAt(5005.0).ReadOnce());
    // c5 has timestamp 5005 and the end is inclusive, so c0 to c5 match. That is six, with c5 on
    // both pages.
    EXPECT_EQ(older.value->ChildrenCount(), 6u);

    // Profile reads of one's own node.
    TaskOutcome<BoardSnapshot> profile = Await(root.Child("users/" + bob.userId).ReadOnce());
    EXPECT_EQ(profile.value->Child("username").Text(), "Bob");
    EXPECT_EQ(profile.value->Child("stories").ChildrenCount(), 1u);
    TaskOutcome<BoardSnapshot> others = Await(root.Child("users/" + ann.userId).ReadOnce());
    // Bob is the signed-in user in both runs of these checks, so Ann's node is closed to him.
    EXPECT_EQ(others.message, Board::PERMISSION_DENIED);
  };
  checkEverything();

  // The old board must be gone before the new one opens the same files. A plain assignment would
  // call Open first and have both alive at once.
  board_.reset();  // restart
  board_ = EmbeddedBoard::Open(TestOptions(dir_.path()));
  ASSERT_TRUE(board_->CurrentUser().has_value());
  EXPECT_EQ(board_->CurrentUser()->userId, bob.userId);  // still signed in
  // The earlier root node came from the destroyed board, so later requests need a new one.
  root = board_->Root();
  checkEverything();

  // Bob deletes his own comment and story; Ann deletes hers with its comments.
  TaskOutcome<BoardSnapshot> one = Await(root.Child("stories/" + annStories[0] + "/comments")
                                             .OrderByChild("timestamp")
                                             .First(1)
                                             .ReadOnce());
  // The comment is Bob's although the story is Ann's: its author may delete it without any right
  // to the story itself.
  EXPECT_TRUE(
      Await(root.Child("stories/" + annStories[0] + "/comments/" + one.value->Children()[0].Key())
                .Remove())
          .Succeeded());
  EXPECT_TRUE(Await(root.Child("stories/" + bobStory).Remove()).Succeeded());
  board_->SignOut();
  // Only Ann may remove her story, as Bob's attempt showed, so the user is switched first.
  ASSERT_TRUE(Await(board_->SignIn("ann@example.com", "password1")).Succeeded());
  EXPECT_TRUE(Await(root.Child("stories/" + annStories[0]).Remove()).Succeeded());
  TaskOutcome<BoardSnapshot> after =
      Await(root.Child("stories").OrderByChild("timestamp").First(100).ReadOnce());
  // There were 12 stories by Ann and 1 by Bob. One of each was deleted, which leaves 11.
  EXPECT_EQ(after.value->ChildrenCount(), 11u);
  EXPECT_FALSE(after.value->Child(annStories[0]).Exists());
}

// Opening still returns a board, so the caller can ask it what went wrong. The path belongs in
// openError, the log and the status detail, while messages meant for the user leave it out.
TEST(EmbeddedBoardFileTest, ADamagedDatabaseIsReportedAtStartAndNeverReplaced) {
  test::TempDir dir;
  const std::string path = dir.File("board.db");
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // board opens.
  std::ofstream(path) << "not a database";
  // Drops lines logged by earlier tests, so the search below sees this open alone.
  Log::TakeLines();
  auto board = EmbeddedBoard::Open(TestOptions(dir.path()));
  EXPECT_NE(board->openError().find(path), std::string::npos);
  bool logged = false;
  for (const LogLine& line : Log::TakeLines()) {
    logged = logged || (line.level == LogLevel::Error && line.text.find(path) != std::string::npos);
  }
  EXPECT_TRUE(logged);
  TaskOutcome<BackendStatus> ready = board->CheckReady().Wait();
  EXPECT_FALSE(ready.value->IsAvailable());
  EXPECT_NE(ready.value->detail.find(path), std::string::npos);
  EXPECT_TRUE(ready.value->filesUnusable);
  // What the user is told names the cause and no file.
  EXPECT_NE(ready.value->message.find("damaged"), std::string::npos) << ready.value->message;
  const TaskOutcome<Done> write = board->Root().Child("x").SetText("y").Wait();
  EXPECT_FALSE(write.Succeeded());
  // A write gives the same message as the readiness check, so the user is told one cause wherever
  // the failure shows up.
  EXPECT_EQ(write.message, ready.value->message);
  const TaskOutcome<BoardUser> account = board->CreateAccount("ann@example.com", "password1").Wait();
  EXPECT_FALSE(account.Succeeded());
  EXPECT_EQ(account.message.find(dir.path()), std::string::npos) << account.message;
  // The board is destroyed before the file is read, so the comparison also covers what shutdown
  // might write.
  board.reset();
  std::ifstream file(path);
  std::string contents;
  std::getline(file, contents);
  EXPECT_EQ(contents, "not a database");
}

// The board's files are their owner's alone, whatever the umask, and files made wider by hand
// are tightened at the next open.
TEST(EmbeddedBoardFileTest, TheBoardsFilesAreTheOwnersAlone) {
  test::TempDir dir;
  const std::string folder = dir.path() + "/board";
  auto modeOf = [](const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  };
  const std::vector<std::string> files = {"board.db", "board.db-wal", "board.db-shm",
                                          "accounts.db", "accounts.db-wal", "accounts.db-shm"};
  // With no umask bits set, nothing outside the board narrows the modes, so the owner-only result
  // must be the board's own doing.
  const mode_t previous = umask(0);
  // The first round creates the folder and files; the second finds them with the wide modes set at
  // the end of the first.
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open == 0 ? "created" : "opened again after widening");
    auto board = EmbeddedBoard::Open(TestOptions(folder));
    ASSERT_TRUE(board->openError().empty()) << board->openError();
    const TaskOutcome<BoardUser> user =
        board->CreateAccount("ann" + std::to_string(open) + "@example.com", "password1").Wait();
    ASSERT_TRUE(user.Succeeded()) << user.message;
    // The account and this write touch both databases, so their WAL and shared-memory files exist
    // by the time the modes are checked.
    ASSERT_TRUE(board->Root()
                    .Child("users/" + user.value->userId + "/username")
                    .SetText("Ann" + std::to_string(open))  // user names are unique
                    .Wait()
                    .Succeeded());
    EXPECT_EQ(modeOf(folder), 0700u);
    // Checked while the board is open, because SQLite normally deletes the -wal and -shm files
    // when the last connection closes.
    for (const std::string& name : files) EXPECT_EQ(modeOf(folder + "/" + name), 0600u) << name;
    board.reset();
    chmod(folder.c_str(), 0777);
    for (const std::string& name : files) chmod((folder + "/" + name).c_str(), 0666);
  }
  // The umask belongs to the whole process, so it is put back for the tests that follow.
  umask(previous);
}

// Opening another connection to a database file keeps the locks of those already open in the
// process: a lock this process holds still stops another process (closing any descriptor of the
// file would drop it, and another process could then reset the shared WAL index under the open
// connections).
TEST(EmbeddedBoardFileTest, OpeningTheFileAgainKeepsTheLocksOfOpenConnections) {
  test::TempDir dir;
  const std::string path = dir.path() + "/board.db";
  auto holder = SqliteConnection::Open(path, true);
  ASSERT_TRUE(holder.ok()) << holder.message();
  ASSERT_TRUE((*holder)->Execute("PRAGMA journal_mode=WAL").ok());
  ASSERT_TRUE((*holder)->Execute("CREATE TABLE t (x)").ok());
  // IMMEDIATE takes the write lock now rather than at the first write, so the lock is held while
  // the second connection opens.
  ASSERT_TRUE((*holder)->Execute("BEGIN IMMEDIATE").ok());
  auto another = SqliteConnection::Open(path, true);  // tightens the files' modes again
  ASSERT_TRUE(another.ok()) << another.message();
  // Another program (not a fork: a forked child would share this process's view of the locks).
  const std::string other =
      "python3 -c \"import sqlite3,sys; c=sqlite3.connect(sys.argv[1], timeout=0, "
      "isolation_level=None); c.execute('BEGIN IMMEDIATE')\" '" + path + "' 2>/dev/null";
  // With timeout=0 the other program fails at once on a held lock instead of waiting for it. Exit
  // status 0 would mean that it got the write lock and the holder's had been dropped.
  const int status = std::system(other.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0)
      << "another process took the write lock this process holds";
  EXPECT_TRUE((*holder)->Execute("ROLLBACK").ok());
}

// Destroys the board with requests still queued and checks that no task is left unfinished, since
// anyone waiting on such a task would hang.
TEST(EmbeddedBoardShutdownTest, EveryTaskEndsWhenTheBoardIsDestroyed) {
  test::TempDir dir;
  auto board = EmbeddedBoard::Open(TestOptions(dir.path()));
  std::vector<Task<BoardUser>> tasks;
  for (int i = 0; i < 20; ++i) {
    tasks.push_back(board->CreateAccount("user" + std::to_string(i) + "@example.com", "password1"));
  }
  board.reset();
  int canceled = 0;
  for (const Task<BoardUser>& task : tasks) {
    // Checked before Wait, so an unfinished task fails the test instead of blocking it.
    ASSERT_TRUE(task.IsDone());
    canceled += task.Wait().Canceled();
  }
  // How many tasks finish first depends on timing, so the test asks only that at least one of the
  // 20 was canceled.
  EXPECT_GT(canceled, 0);
}

}  // namespace
}  // namespace gh
