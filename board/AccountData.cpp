/*
 * Gathers what one account wrote into a JSON text, or into a list of writes that removes or
 * re-signs it. Both jobs read whole nodes through ReadAt and share EachPost, which walks the
 * stories and hands over the entries whose authorId is the uid. Forget finishes reading the
 * stories before it applies anything, so a failure there leaves the tree untouched.
 */
#include "board/AccountData.h"

#include "board/PostingLimits.h"
#include "board/UserNameClaim.h"
#include "platform/board/ErrorCode.h"

namespace gh {
namespace {

// The fixed paths passed in are well formed, so the user id is the part that Parse can refuse;
// hence the message.
Result<TreeValue> ReadAt(TreeStore& tree, const std::string& text) {
  Result<BoardPath> path = BoardPath::Parse(text);
  if (!path) return Error{"not a user id", ErrorCode::Invalid};
  return tree.Read(*path);
}

// An item that is no object, or whose authorId is missing or not a string, counts as not the
// user's; AsString is reached only for a string.
bool ByAuthor(const TreeValue& item, const std::string& uid) {
  const TreeValue* author = item.IsObject() ? item.Find("authorId") : nullptr;
  return author && author->kind() == TreeValue::Kind::String && author->AsString() == uid;
}

// Calls visit(storyId, story, commentId, comment) for every story and comment of uid; a
// story's own visit has an empty commentId.
template <class Visit>
void EachPost(const TreeValue& stories, const std::string& uid, Visit&& visit) {
  if (!stories.IsObject()) return;
  for (const TreeMember& story : stories.members()) {
    if (ByAuthor(story.value, uid)) visit(story.key, story.value, std::string(), TreeValue());
    // Comments are walked whoever wrote the story, since users comment on other people's. A user's
    // own story holding a comment of theirs gives two visits, the story first.
    const TreeValue* comments = story.value.IsObject() ? story.value.Find("comments") : nullptr;
    if (!comments || !comments->IsObject()) continue;
    for (const TreeMember& comment : comments->members()) {
      if (ByAuthor(comment.value, uid)) visit(story.key, story.value, comment.key, comment.value);
    }
  }
}

}  // namespace

Result<std::string> AccountData::Export(TreeStore& tree, const BoardUser& user) {
  Result<TreeValue> node = ReadAt(tree, "users/" + user.userId);
  if (!node) return node.error();
  Result<TreeValue> stories = ReadAt(tree, "stories");
  if (!stories) return stories.error();
  Result<TreeValue> reports = ReadAt(tree, "reports");
  if (!reports) return reports.error();

  TreeValue account = TreeValue::Object();
  account.Add("uid", TreeValue::String(user.userId));
  account.Add("email", TreeValue::String(user.email));
  account.Add("createdAtMs", TreeValue::Integer(user.createdAtMs));
  TreeValue mine = TreeValue::Object();
  TreeValue myComments = TreeValue::Object();
  EachPost(*stories, user.userId,
           [&](const std::string& storyId, const TreeValue& story, const std::string& commentId,
               const TreeValue& comment) {
             if (commentId.empty()) {
               TreeValue copy = TreeValue::Object();
               for (const TreeMember& member : story.members())
                 if (member.key != "comments") copy.Add(member.key, member.value);
               mine.Add(storyId, std::move(copy));
               return;
             }
             TreeValue copy = comment;
             // The result is one flat object keyed by comment id, so without this member the link
             // to the story would be lost.
             copy.Add("story", TreeValue::String(storyId));
             myComments.Add(commentId, std::move(copy));
           });
  TreeValue myReports = TreeValue::Object();
  if (reports->IsObject()) {
    for (const TreeMember& item : reports->members()) {
      // Reports lie at reports/{item}/{uid}, so one lookup by user id finds the user's report on
      // an item.
      if (const TreeValue* report = item.value.IsObject() ? item.value.Find(user.userId) : nullptr)
        myReports.Add(item.key, *report);
    }
  }
  TreeValue all = TreeValue::Object();
  all.Add("account", std::move(account));
  all.Add("user", std::move(node).value());
  all.Add("stories", std::move(mine));
  all.Add("comments", std::move(myComments));
  all.Add("reports", std::move(myReports));
  return all.ToJson();
}

Status AccountData::Forget(TreeStore& tree, const std::string& uid, bool keepPosts) {
  Result<TreeValue> name = ReadAt(tree, "users/" + uid + "/username");
  if (!name) return name.error();
  Result<TreeValue> stories = ReadAt(tree, "stories");
  if (!stories) return stories.error();
  std::vector<BoardWrite> writes;
  // Dereferenced without a check: uid has already passed Parse inside the username path above, and
  // story and comment ids are keys read from the tree.
  auto path = [](const std::string& text) { return *BoardPath::Parse(text); };
  if (name->kind() == TreeValue::Kind::String) {
    const BoardPath claim = UserNameClaim::PathOf(name->AsString());
    // The claim goes only if it names this uid; removing one held by another account would free
    // that account's name.
    Result<TreeValue> holder = tree.Read(claim);
    if (holder && holder->kind() == TreeValue::Kind::String && holder->AsString() == uid)
      writes.push_back(BoardWrite::Remove(claim));
  }
  writes.push_back(BoardWrite::Remove(path("users/" + uid)));
  writes.push_back(BoardWrite::Remove(path(std::string(PostingLimits::ROOT) + "/" + uid)));
  EachPost(*stories, uid,
           [&](const std::string& storyId, const TreeValue&, const std::string& commentId,
               const TreeValue&) {
             // Comment c1 of story s1 gives stories/s1/comments/c1, the story itself stories/s1.
             // Removing a story takes other people's comments under it along; keeping it
             // overwrites just the author member.
             const std::string at = "stories/" + storyId +
                                    (commentId.empty() ? "" : "/comments/" + commentId);
             writes.push_back(keepPosts ? BoardWrite::Set(path(at + "/author"),
                                                          TreeValue::String(DELETED_USER))
                                        : BoardWrite::Remove(path(at)));
           });
  for (const Status& done : tree.Apply(std::move(writes)))
    if (!done) return done;
  return Ok();
}

}  // namespace gh
