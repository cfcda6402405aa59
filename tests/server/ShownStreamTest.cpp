// Streams of stories show each reader what a read shows them: the copy the real client keeps
// from a stream equals the reader's own read after every step, a blocked author's new posts
// never reach the blocker's stream, an item hidden by reports leaves a third reader's streams
// (and comes back when a moderator restores it) while its author and the moderators keep it; a
// resumed stream carries none of it either.
#include <mutex>
#include <thread>

#include "board/client/EventStreamClient.h"
#include "board/client/ServerAnswer.h"
#include "board/client/SyncedCache.h"
#include "tests/server/ModerationFixture.h"

namespace gh::test {
namespace {

// A reader's copy of one node, kept as the app keeps it (the real client's stream reader and
// cache), with the data of every event as it came.
class Mirror {
 public:
  Mirror(const std::string& url, const std::string& path, const std::string& token)
      : root_(*BoardPath::Parse(path)) {
    cache_.Keep(root_);
    EventStreamClient::Callbacks callbacks;
    callbacks.token = [token] { return token; };
    callbacks.onEvent = [this](const StreamEvent& event) { OnEvent(event); };
    stream_ = std::make_unique<EventStreamClient>(HttpClient::Options{url, 3000, 10000, {}},
                                                  "/v1/db/" + path + "?stream=1", 30,
                                                  std::move(callbacks));
  }
  ~Mirror() { stream_.reset(); }

  // The copy; none while no whole value came.
  std::optional<TreeValue> Value() const {
    std::optional<TreeValue> value = cache_.Read(root_, QueryOptions{});
    if (value) value->SortByKey();
    return value;
  }
  std::string Heard() const {
    std::lock_guard lock(mutex_);
    return heard_;
  }
  size_t EventCount() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  void OnEvent(const StreamEvent& event) {
    Result<Json> data = Json::Parse(event.data);
    const Json* relative = data && data->isObject() ? data->Find("path") : nullptr;
    if (!relative || !relative->isString()) return;
    TreeValue value;
    if (event.type == "set") {
      const Json* json = data->Find("value");
      if (!json) return;
      value = ServerAnswer::ParseValue(json->Dump()).value();
    }
    cache_.Apply(root_, *BoardPath::Parse(relative->asString()), std::move(value));
    std::lock_guard lock(mutex_);
    heard_ += event.data + "\n";
    ++events_;
  }

  const BoardPath root_;
  SyncedCache cache_;
  mutable std::mutex mutex_;
  std::string heard_;
  size_t events_ = 0;
  std::unique_ptr<EventStreamClient> stream_;
};

class ShownStreamTest : public ModerationFixture {
 protected:
  void SetUp() override {
    ModerationFixture::SetUp();
    a = SignUp("a@example.com");
    b = SignUp("b@example.com");
    c = SignUp("c@example.com");
  }
  Account a, b, c;  // a writes; c reads
  TreeValue ReadAs(const Account& reader, const std::string& path) {
    HttpClient::Response read = Call("GET", "/v1/db/" + path, "", reader.token);
    EXPECT_EQ(read.status, 200) << path << ": " << read.body;
    Result<TreeValue> value = ServerAnswer::ParseValue(read.body);
    if (!value) return TreeValue();
    value->SortByKey();
    return *value;
  }
  // Waits (at most 5 s) until the mirror holds what the reader reads at path, and that holds
  // (or lacks) key.
  ::testing::AssertionResult Shows(const Mirror& mirror, const Account& reader,
                                   const std::string& path, const std::string& key, bool held) {
    std::optional<TreeValue> copy;
    TreeValue read;
    for (int i = 0; i < 250; ++i) {
      copy = mirror.Value();
      read = ReadAs(reader, path);
      const bool has = copy && copy->ToJson().find("\"" + key + "\"") != std::string::npos;
      if (copy && *copy == read && has == held) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ::testing::AssertionFailure()
           << path << (held ? " lacks " : " holds ") << key
           << "\nstream's copy: " << (copy ? copy->ToJson() : "(no whole value yet)")
           << "\nread:          " << read.ToJson();
  }
};

TEST_F(ShownStreamTest, ABlockedAuthorsPostsNeverReachTheBlockersStreams) {
  ASSERT_EQ(Post(a, "-OldByA", 100), 200);
  ASSERT_EQ(Post(b, "-ByB", 101), 200);
  Mirror cFeed(server_->url(), "stories", c.token);
  Mirror bFeed(server_->url(), "stories", b.token);
  ASSERT_TRUE(Shows(cFeed, c, "stories", "-OldByA", true));

  // The block takes A's story out of C's open stream at once.
  ASSERT_EQ(Call("PUT", "/v1/db/users/" + c.uid + "/blocks/" + a.uid, "true", c.token).status, 200);
  EXPECT_TRUE(Shows(cFeed, c, "stories", "-OldByA", false));
  // Streams opened after the block, sharing the node's one read with B's.
  Mirror cStory(server_->url(), "stories/-ByB", c.token);
  Mirror cLate(server_->url(), "stories", c.token);
  ASSERT_TRUE(Shows(cStory, c, "stories/-ByB", "-CommentByA", false));

  ASSERT_EQ(Post(a, "-NewByA", 102), 200);
  ASSERT_EQ(Comment(a, "-ByB", "-CommentByA", 103), 200);
  ASSERT_EQ(Comment(b, "-ByB", "-CommentByB", 104), 200);
  EXPECT_TRUE(Shows(bFeed, b, "stories", "-CommentByA", true)) << "others get A's posts";
  EXPECT_TRUE(Shows(bFeed, b, "stories", "-NewByA", true));
  for (const Mirror* mirror : {&cFeed, &cStory, &cLate}) {
    EXPECT_TRUE(
        Shows(*mirror, c, mirror == &cStory ? "stories/-ByB" : "stories", "-CommentByB", true));
    // (C's first stream heard of A's old story before the block.)
    for (const char* hidden : {"-NewByA", "-CommentByA"})
      EXPECT_EQ(mirror->Heard().find(hidden), std::string::npos) << hidden << " reached C";
  }

  // Lifted: A's posts are back in the streams C has open.
  ASSERT_EQ(Call("DELETE", "/v1/db/users/" + c.uid + "/blocks/" + a.uid, "", c.token).status, 200);
  EXPECT_TRUE(Shows(cFeed, c, "stories", "-NewByA", true));
  EXPECT_TRUE(Shows(cFeed, c, "stories", "-CommentByA", true));
  EXPECT_TRUE(Shows(cStory, c, "stories/-ByB", "-CommentByA", true));
}

TEST_F(ShownStreamTest, AReportedStoryLeavesAThirdReadersStreamsUntilItIsRestored) {
  Account mod = Moderator("mod@example.com");
  ASSERT_EQ(Post(a, "-Reported", 100), 200);
  ASSERT_EQ(Post(c, "-Other", 101), 200);
  struct Reader {
    const Account* who;
    std::unique_ptr<Mirror> feed, story;
  };
  std::vector<Reader> readers;
  for (const Account* who : {&a, &mod, &c}) {
    readers.push_back({who, std::make_unique<Mirror>(server_->url(), "stories", who->token),
                       std::make_unique<Mirror>(server_->url(), "stories/-Reported", who->token)});
  }
  const auto showAll = [&](bool toC, const std::string& key, const std::string& step) {
    for (const Reader& reader : readers) {
      const bool held = reader.who != &c || toC;
      EXPECT_TRUE(Shows(*reader.feed, *reader.who, "stories", key, held)) << step;
      // (The story's own stream holds its members.)
      EXPECT_TRUE(Shows(*reader.story, *reader.who, "stories/-Reported",
                        key == "-Reported" ? "title" : key, held))
          << step;
    }
  };
  showAll(true, "-Reported", "before the reports");

  for (const char* email : {"r1@example.com", "r2@example.com", "r3@example.com"})
    ASSERT_EQ(Report(SignUp(email), "-Reported", "-Reported").status, 200);
  showAll(false, "-Reported", "past the threshold");

  // A comment on the hidden story reaches its author and the moderator only.
  const size_t heardByC = readers[2].feed->EventCount();
  ASSERT_EQ(Comment(mod, "-Reported", "-OnHidden", 102), 200);
  ASSERT_EQ(Comment(c, "-Other", "-Marker", 103), 200);
  showAll(false, "-OnHidden", "a comment on the hidden story");
  EXPECT_TRUE(Shows(*readers[2].feed, c, "stories", "-Marker", true));
  EXPECT_EQ(readers[2].feed->EventCount(), heardByC + 1) << readers[2].feed->Heard();

  ASSERT_EQ(Call("PUT", "/v1/db/moderation/-Reported",
                 Decision("restored", mod.uid, "-Reported", "Reports were a pile-on."), mod.token)
                .status,
            200);
  showAll(true, "-OnHidden", "restored");
}

TEST_F(ShownStreamTest, AHiddenCommentLeavesTheStreamsOfItsStory) {
  Account mod = Moderator("mod@example.com");
  ASSERT_EQ(Post(c, "-Story", 100), 200);
  ASSERT_EQ(Comment(a, "-Story", "-Rude", 101), 200);
  Mirror cComments(server_->url(), "stories/-Story/comments", c.token);
  Mirror aComments(server_->url(), "stories/-Story/comments", a.token);
  Mirror cFeed(server_->url(), "stories", c.token);
  ASSERT_TRUE(Shows(cComments, c, "stories/-Story/comments", "-Rude", true));

  ASSERT_EQ(Call("PUT", "/v1/db/moderation/-Rude/story", "\"-Story\"", mod.token).status, 200);
  ASSERT_EQ(Call("PUT", "/v1/db/moderation/-Rude/state", "\"hidden\"", mod.token).status, 200);
  EXPECT_TRUE(Shows(cComments, c, "stories/-Story/comments", "-Rude", false));
  EXPECT_TRUE(Shows(cFeed, c, "stories", "-Rude", false));
  EXPECT_TRUE(Shows(aComments, a, "stories/-Story/comments", "-Rude", true));
  EXPECT_TRUE(Shows(cFeed, c, "stories", "-Story", true)) << "the story itself stays";
}

// The id of the last event in a stream's text.
std::string LastId(const std::string& text) {
  const size_t at = text.rfind("\nid: ");
  if (at == std::string::npos) return {};
  return text.substr(at + 5, text.find('\n', at + 5) - (at + 5));
}

TEST_F(ShownStreamTest, AResumedStreamCarriesNothingItsReaderMayNotSee) {
  ASSERT_EQ(Call("PUT", "/v1/db/users/" + c.uid + "/blocks/" + a.uid, "true", c.token).status, 200);
  ASSERT_EQ(Post(b, "-ByB", 100), 200);
  const std::string first = ReadRawStream(server_->port(), "/v1/db/stories", c.token, "");
  ASSERT_NE(first.find("-ByB"), std::string::npos) << first;

  // Away: a blocked author's post and another's.
  ASSERT_EQ(Post(a, "-ByA", 101), 200);
  ASSERT_EQ(Post(c, "-ByC", 102), 200);
  const std::string resumed =
      ReadRawStream(server_->port(), "/v1/db/stories", c.token, LastId(first));
  EXPECT_NE(resumed.find("\"path\":\"-ByC\""), std::string::npos) << resumed;
  EXPECT_EQ(resumed.find("\"path\":\"\""), std::string::npos) << "only the missed changes";
  EXPECT_EQ(resumed.find("-ByA"), std::string::npos) << resumed;

  // Away while reports hide B's story: the stream starts again from the value C may see.
  for (const char* email : {"r1@example.com", "r2@example.com", "r3@example.com"})
    ASSERT_EQ(Report(SignUp(email), "-ByB", "-ByB").status, 200);
  const std::string again =
      ReadRawStream(server_->port(), "/v1/db/stories", c.token, LastId(resumed));
  EXPECT_NE(again.find("\"path\":\"\""), std::string::npos) << again;
  EXPECT_NE(again.find("-ByC"), std::string::npos) << again;
  EXPECT_EQ(again.find("-ByB"), std::string::npos) << again;
  EXPECT_EQ(again.find("-ByA"), std::string::npos) << again;
}

}  // namespace
}  // namespace gh::test
