/*
 * Limits how often a user posts, by counts kept in the tree under the user's id. PostOf tells
 * whether a write is a post, Counts names the two counts it adds to, and Counted works out a
 * count's next value from the one held. CheckPost sums the counts still inside their windows and
 * compares them with the rates, while Expired lists those that have left. Both must use the same
 * boundary, or removals would change the sums.
 */
#include "board/PostingLimits.h"

#include <charconv>
#include <chrono>

#include "board/JsonCodec.h"
#include "platform/board/ErrorCode.h"

namespace gh {
namespace {

constexpr int64_t MINUTE_MS = 60 * 1000;
constexpr int64_t DAY_MS = 24 * 60 * MINUTE_MS;
constexpr size_t MAX_JSON_DEPTH = 32;

// The counts of posts kept for each kind, side by side in the kind's node: per second for the
// minute's rate, per minute for the day's. The count named prefix + k holds the posts made from
// k * ms to (k + 1) * ms - 1 (milliseconds since 1970), and counts toward its window while that
// last millisecond is inside it.
struct Span {
  char prefix;
  int64_t ms;
  int64_t window;
};
// CheckPost adds whatever does not have the MINUTE_MS window to the day's sum, so a further span
// needs a change there too.
constexpr Span SPANS[] = {{'s', 1000, MINUTE_MS}, {'m', MINUTE_MS, DAY_MS}};

struct Count {
  const Span* span;
  int64_t lastMs;
};

// The count that key names; none for any other key (an earlier mark of one post).
std::optional<Count> CountOf(const std::string& key) {
  if (key.size() < 2) return std::nullopt;
  for (const Span& span : SPANS) {
    if (key[0] != span.prefix) continue;
    int64_t index = 0;
    const char* end = key.data() + key.size();
    auto [at, failed] = std::from_chars(key.data() + 1, end, index);
    // The digits must fill the rest of the key and not be negative: "s12x" and "s-1" name no
    // count.
    if (failed != std::errc() || at != end || index < 0) return std::nullopt;
    // "m2" covers 120000 to 179999, so lastMs is 179999.
    return Count{&span, index * span.ms + span.ms - 1};
  }
  return std::nullopt;
}

Result<BoardPath> PathOf(const std::string& text) {
  Result<BoardPath> path = BoardPath::Parse(text);
  if (!path) return Error{"not a user id", ErrorCode::Invalid};
  return path;
}

}  // namespace

// Without rates CheckPost lets everything pass; without nowMs the system clock is used.
PostingLimits::PostingLimits(std::optional<Rates> rates, std::function<int64_t()> nowMs)
    : rates_(rates), nowMs_(std::move(nowMs)) {}

int64_t PostingLimits::Now() const {
  if (nowMs_) return nowMs_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

PostingLimits::Post PostingLimits::PostOf(const BoardWrite& write) {
  if (write.kind == BoardWrite::Kind::Remove) return Post::None;
  return PostAt(write.path);
}

// Matches stories/{key} and stories/{key}/comments/{key} exactly; a write to a field inside either
// is no post.
PostingLimits::Post PostingLimits::PostAt(const BoardPath& path) {
  const auto& keys = path.keys();
  if (keys.empty() || keys[0] != "stories") return Post::None;
  if (keys.size() == 2) return Post::Story;
  if (keys.size() == 4 && keys[2] == "comments") return Post::Comment;
  return Post::None;
}

std::vector<BoardWrite> PostingLimits::Counts(const std::string& uid, Post post,
                                              const BoardPath& postPath) const {
  // Read once, so that both names come from the same moment: 125500 gives s125 and m2.
  const int64_t now = Now();
  std::vector<BoardWrite> writes;
  const std::string kind = std::string(ROOT) + "/" + uid + "/" + KindKey(post) + "/";
  for (const Span& span : SPANS) {
    // A caller's id is always a key; a count that cannot be named goes to the post's own path,
    // which the post then overwrites.
    Result<BoardPath> path = PathOf(kind + span.prefix + std::to_string(now / span.ms));
    writes.push_back(BoardWrite::Set(path ? *path : postPath, TreeValue::Integer(1)));
  }
  return writes;
}

Result<TreeValue> PostingLimits::Counted(const BoardPath& countPath,
                                         const TreeStore::CurrentReader& current) {
  Result<TreeValue> count = current(countPath);
  if (!count) return count.error();
  // A count that is missing or not an integer starts from 0.
  const int64_t held = count->kind() == TreeValue::Kind::Integer ? count->AsInteger() : 0;
  return TreeValue::Integer(held + 1);
}

// Gives nothing for a removal and for JSON that JsonCodec refuses, so the caller cannot tell these
// apart.
std::optional<TreeValue> PostingLimits::ValueOf(const BoardWrite& write) {
  if (write.kind == BoardWrite::Kind::Set) return write.value;
  if (write.kind != BoardWrite::Kind::SetJson) return std::nullopt;
  Result<TreeValue> value = JsonCodec::Parse(write.json, MAX_JSON_DEPTH);
  if (!value) return std::nullopt;
  return std::move(value).value();
}

// Only lists the removals; the caller applies them. A failed read gives an empty list, which
// leaves old counts in place but does not affect CheckPost, as it skips them itself.
std::vector<BoardWrite> PostingLimits::Expired(TreeStore& tree, const std::string& uid) const {
  std::vector<BoardWrite> removals;
  Result<BoardPath> root = PathOf(std::string(ROOT) + "/" + uid);
  if (!root) return removals;
  Result<TreeValue> marks = tree.Read(*root);
  if (!marks || !marks->IsObject()) return removals;
  const int64_t now = Now();
  for (const TreeMember& kind : marks->members()) {
    if (!kind.value.IsObject()) continue;
    for (const TreeMember& held : kind.value.members()) {
      // "s5" ends at 5999 and is gone from 65999 on, the moment CheckPost stops adding it.
      bool gone;
      if (std::optional<Count> count = CountOf(held.key))
        gone = count->lastMs <= now - count->span->window;
      else  // an earlier mark of one post
        gone = !held.value.IsNumber() || held.value.AsNumber() < static_cast<double>(now - DAY_MS);
      if (!gone) continue;
      if (Result<BoardPath> path = root->Child(kind.key + "/" + held.key))
        removals.push_back(BoardWrite::Remove(*path));
    }
  }
  return removals;
}

Status PostingLimits::CheckPost(const std::string& uid, Post post,
                                const TreeStore::CurrentReader& current) const {
  if (!rates_) return Ok();
  Result<BoardPath> path = PathOf(std::string(ROOT) + "/" + uid + "/" + KindKey(post));
  if (!path) return path.error();
  Result<TreeValue> marks = current(*path);
  // A failed read refuses the post instead of counting as no posts.
  if (!marks) return marks.error();
  const int64_t now = Now();
  int64_t lastMinute = 0;
  int64_t lastDay = 0;
  if (marks->IsObject()) {
    for (const TreeMember& held : marks->members()) {
      // A post has a count in each span, so a count goes to one sum only; an earlier mark stands
      // alone for its post and may add to both.
      if (std::optional<Count> count = CountOf(held.key)) {
        if (count->lastMs <= now - count->span->window) continue;
        if (held.value.kind() != TreeValue::Kind::Integer) continue;
        (count->span->window == MINUTE_MS ? lastMinute : lastDay) += held.value.AsInteger();
        continue;
      }
      // An earlier mark of one post, holding its time.
      if (!held.value.IsNumber()) continue;
      const double at = held.value.AsNumber();
      if (at > static_cast<double>(now - MINUTE_MS)) ++lastMinute;
      if (at > static_cast<double>(now - DAY_MS)) ++lastDay;
    }
  }
  const bool story = post == Post::Story;
  // A sum equal to the rate is refused: with storiesPerDay 5, a sum of 4 passes and 5 does not.
  // The day comes first, so DAY_FULL is the answer when both are reached.
  if (lastDay >= (story ? rates_->storiesPerDay : rates_->commentsPerDay))
    return Error{DAY_FULL, ErrorCode::Throttled};
  if (lastMinute >= (story ? rates_->storiesPerMinute : rates_->commentsPerMinute))
    return Error{TOO_FAST, ErrorCode::Throttled};
  return Ok();
}

Status PostingLimits::CheckNotSuspended(const std::string& uid,
                                        const TreeStore::CurrentReader& current) const {
  Result<BoardPath> path = PathOf("suspensions/" + uid + "/untilMs");
  if (!path) return path.error();
  Result<TreeValue> until = current(*path);
  if (!until) return until.error();
  // No entry reads as null and passes. The suspension is over at untilMs itself, since only a
  // later time denies.
  if (until->IsNumber() && until->AsNumber() > static_cast<double>(Now()))
    return Error{SUSPENDED, ErrorCode::Denied};
  return Ok();
}

}  // namespace gh
