// PostingLimits: how fast each user may post stories and comments, and whether a moderator has
// suspended their account. The board applies both to every write (Board::WriteEach), in every
// home (embedded, server on SQLite or PostgreSQL), so no client can post past them.
//
// Each post is counted by a mark that the board writes in the post's own transaction, right
// before it (taken only for a post that the rules and the rates allow): posting/{uid}/stories/{storyId} (or comments/{commentId}) holding the time in
// milliseconds. A new post is refused (ErrorCode::Throttled) when the user's marks of that kind
// in the last minute or the last day reach the rate; marks older than a day are removed as the
// user posts again. Only the board writes marks (no rule lets a client write below posting/),
// and a post whose mark was refused is refused with it. Without rates (the board embedded in
// the app, whose users share one device) posts are not counted; suspensions still hold.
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

  // The mark that follows a post of uid at postPath.
  BoardWrite Mark(const std::string& uid, Post post, const BoardPath& postPath) const;
  // The value a post writes (JSON text parsed); none when it is not valid, and the store
  // refuses it anyway.
  static std::optional<TreeValue> ValueOf(const BoardWrite& write);
  // Removals of the user's marks older than a day, read outside any transaction (a read that
  // fails gives none: they go with a later post).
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
