#include "board/PostingLimits.h"

#include <chrono>

#include "board/JsonCodec.h"
#include "platform/board/ErrorCode.h"

namespace gh {
namespace {

constexpr int64_t MINUTE_MS = 60 * 1000;
constexpr int64_t DAY_MS = 24 * 60 * MINUTE_MS;
constexpr size_t MAX_JSON_DEPTH = 32;

Result<BoardPath> PathOf(const std::string& text) {
  Result<BoardPath> path = BoardPath::Parse(text);
  if (!path) return Error{"not a user id", ErrorCode::Invalid};
  return path;
}

}  // namespace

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

PostingLimits::Post PostingLimits::PostAt(const BoardPath& path) {
  const auto& keys = path.keys();
  if (keys.empty() || keys[0] != "stories") return Post::None;
  if (keys.size() == 2) return Post::Story;
  if (keys.size() == 4 && keys[2] == "comments") return Post::Comment;
  return Post::None;
}

BoardWrite PostingLimits::Mark(const std::string& uid, Post post, const BoardPath& postPath) const {
  Result<BoardPath> path =
      PathOf(std::string(ROOT) + "/" + uid + "/" + KindKey(post) + "/" +
             std::string(postPath.LastKey()));
  // A caller's id is always a key; a mark that cannot be named is refused by its guard.
  return BoardWrite::Set(path ? *path : postPath, TreeValue::Integer(Now()));
}

std::optional<TreeValue> PostingLimits::ValueOf(const BoardWrite& write) {
  if (write.kind == BoardWrite::Kind::Set) return write.value;
  if (write.kind != BoardWrite::Kind::SetJson) return std::nullopt;
  Result<TreeValue> value = JsonCodec::Parse(write.json, MAX_JSON_DEPTH);
  if (!value) return std::nullopt;
  return std::move(value).value();
}

std::vector<BoardWrite> PostingLimits::Expired(TreeStore& tree, const std::string& uid) const {
  std::vector<BoardWrite> removals;
  Result<BoardPath> root = PathOf(std::string(ROOT) + "/" + uid);
  if (!root) return removals;
  Result<TreeValue> marks = tree.Read(*root);
  if (!marks || !marks->IsObject()) return removals;
  const int64_t dayAgo = Now() - DAY_MS;
  for (const TreeMember& kind : marks->members()) {
    if (!kind.value.IsObject()) continue;
    for (const TreeMember& mark : kind.value.members()) {
      if (mark.value.IsNumber() && mark.value.AsNumber() >= static_cast<double>(dayAgo)) continue;
      if (Result<BoardPath> path = root->Child(kind.key + "/" + mark.key))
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
  if (!marks) return marks.error();
  if (!rates_) return Ok();
  const int64_t now = Now();
  uint32_t lastMinute = 0;
  uint32_t lastDay = 0;
  if (marks->IsObject()) {
    for (const TreeMember& mark : marks->members()) {
      if (!mark.value.IsNumber()) continue;
      const double at = mark.value.AsNumber();
      if (at > static_cast<double>(now - MINUTE_MS)) ++lastMinute;
      if (at > static_cast<double>(now - DAY_MS)) ++lastDay;
    }
  }
  const bool story = post == Post::Story;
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
  if (until->IsNumber() && until->AsNumber() > static_cast<double>(Now()))
    return Error{SUSPENDED, ErrorCode::Denied};
  return Ok();
}

}  // namespace gh
