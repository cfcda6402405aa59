// PostingLimits: how fast each user may post stories and comments, and whether a moderator has
// suspended their account. The board applies both to every write (Board::WriteEach), in every
// home (embedded, server on SQLite or PostgreSQL), so no client can post past them.
//
// Posts are counted per user and kind in the post's own transaction, right before it (only for
// a post that the rules and the rates allow), in two counts: one per second and one per minute,
// posting/{uid}/stories/s{seconds since 1970} and posting/{uid}/stories/m{minutes since 1970}
// (or comments/...), each holding how many posts fell in it. A new post is refused
// (ErrorCode::Throttled) when the user's posts of that kind in the last minute (the seconds'
// counts) or the last day (the minutes' counts) reach the rate. A count is taken for the whole
// of its second or minute, so a post is held for at most a second or a minute longer than the
// window. The check reads one node of at most 60 seconds' and 1440 minutes' counts (and no more
// counts than posts), so a post costs the same however many the user made that day. Counts that
// have left their window are removed as the user posts again, as are marks of one post each
// (posting/{uid}/stories/{postId} holding its time in milliseconds) that earlier versions kept,
// once they are a day old; until then those count as one post each.
// Only the board writes below posting/ (no rule lets a client write there), and a post whose count
// was refused is refused with it. Without rates (the board embedded in the app, whose users
// share one device) posts are not counted; suspensions still hold.
//
// A suspended account (suspensions/{uid}/untilMs later than now, set by a moderator) has every
// write refused (ErrorCode::Denied, SUSPENDED) until then.
//
// Immutable after construction; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "board/TreeStore.h"
#include "platform/board/BoardWrite.h"

namespace gh {

class PostingLimits {
 public:
  struct Rates {
    uint32_t storiesPerMinute = 3;
    uint32_t storiesPerDay = 30;
    uint32_t commentsPerMinute = 10;
    uint32_t commentsPerDay = 300;
  };
  static constexpr const char* ROOT = "posting";
  static constexpr const char* TOO_FAST = "You are posting too fast. Wait a minute and try again.";
  static constexpr const char* DAY_FULL =
      "You have posted as much as one day allows. Try again tomorrow.";
  static constexpr const char* SUSPENDED =
      "Your account is suspended for now, so you cannot post or change anything.";

  // rates: none, posts are not counted. nowMs: milliseconds since 1970 UTC; the system clock
  // when empty.
  PostingLimits(std::optional<Rates> rates, std::function<int64_t()> nowMs);

  bool Limited() const { return rates_.has_value(); }

  enum class Post { None, Story, Comment };
  // What a write creates: a story (stories/{id}), a comment (stories/{id}/comments/{id}) or
  // nothing counted (also every removal).
  static Post PostOf(const BoardWrite& write);
  // What a write of a value (not a removal) at path creates.
  static Post PostAt(const BoardPath& path);

  // The writes of the counts that a post of uid is counted in, to go right before it: the
  // second's, then the minute's. Each stores what Counted gives inside the transaction.
  std::vector<BoardWrite> Counts(const std::string& uid, Post post,
                                 const BoardPath& postPath) const;
  // Inside the transaction: the value of the count at countPath once this post is counted in
  // it (one more than it holds).
  static Result<TreeValue> Counted(const BoardPath& countPath,
                                   const TreeStore::CurrentReader& current);
  // The value a post writes (JSON text parsed); none when it is not valid, and the store
  // refuses it anyway.
  static std::optional<TreeValue> ValueOf(const BoardWrite& write);
  // Removals of the user's counts that have left their window and of earlier marks older than
  // a day, read outside any transaction (a read that fails gives none: they go with a later
  // post).
  std::vector<BoardWrite> Expired(TreeStore& tree, const std::string& uid) const;

  // Inside the post's transaction: Throttled (TOO_FAST or DAY_FULL) when uid is at a rate.
  Status CheckPost(const std::string& uid, Post post,
                   const TreeStore::CurrentReader& current) const;
  // Inside a write's transaction: Denied (SUSPENDED) while uid is suspended.
  Status CheckNotSuspended(const std::string& uid, const TreeStore::CurrentReader& current) const;

  int64_t Now() const;

 private:
  static const char* KindKey(Post post) { return post == Post::Story ? "stories" : "comments"; }

  const std::optional<Rates> rates_;
  const std::function<int64_t()> nowMs_;
};

}  // namespace gh
