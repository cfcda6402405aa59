/*
 * Cuts out of a value read at or below stories what its reader may not see: hidden stories and
 * comments, and those of authors the reader blocks. Apply runs the steps in order: ViewerOf
 * gathers the reader's side, ItemsOf lists the items the value holds or lies in, Removed picks
 * those to drop, and Without erases them. An item list does not depend on the viewer, and Below
 * narrows one to a deeper path without further reads.
 */
#include "board/VisibilityFilter.h"

#include <algorithm>

#include "board/ModeratorList.h"

namespace gh {
namespace {

Result<TreeValue> ReadAt(const TreeStore::CurrentReader& read, const std::string& text) {
  Result<BoardPath> path = BoardPath::Parse(text);
  if (!path) return TreeValue();  // no such key can hold anything
  return read(*path);
}

// A missing or non-text member reads as empty text, which the code below takes as "author unknown"
// or "no decision".
std::string TextMember(const TreeValue& item, std::string_view name) {
  const TreeValue* member = item.IsObject() ? item.Find(name) : nullptr;
  return member && member->kind() == TreeValue::Kind::String ? member->AsString() : std::string();
}

Result<std::string> ReadText(const TreeStore::CurrentReader& read, const std::string& text) {
  Result<TreeValue> value = ReadAt(read, text);
  if (!value) return value.error();
  return value->kind() == TreeValue::Kind::String ? value->AsString() : std::string();
}

// The pointer leads into the node's own member list, so it holds only until that list changes.
TreeValue* MutableChild(TreeValue& node, const std::string& key) {
  for (TreeMember& member : node.members()) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

// Both lookups hold positions in items.list, in ascending order, so they must be built again
// whenever the list changes.
void Index(VisibilityFilter::Items& items) {
  items.hidden.clear();
  items.byAuthor.clear();
  for (uint32_t i = 0; i < items.list.size(); ++i) {
    const VisibilityFilter::Item& item = items.list[i];
    if (item.hidden) items.hidden.push_back(i);
    if (!item.author.empty()) items.byAuthor[item.author].push_back(i);
  }
}

// A reader without a uid owns nothing, and an item with an unknown author belongs to nobody.
bool IsOwn(const VisibilityFilter::Viewer& viewer, const VisibilityFilter::Item& item) {
  return viewer.uid && !item.author.empty() && item.author == *viewer.uid;
}

}  // namespace

bool VisibilityFilter::Concerns(const BoardPath& path) {
  return !path.IsRoot() && path.keys()[0] == "stories";
}

Result<VisibilityFilter::Viewer> VisibilityFilter::ViewerOf(
    const std::optional<std::string>& reader, const TreeStore::CurrentReader& read) const {
  Viewer viewer;
  viewer.uid = reader;
  if (!reader) return viewer;
  viewer.moderator = ModeratorList::Holds(read, *reader);
  Result<TreeValue> blocks = ReadAt(read, "users/" + *reader + "/blocks");
  if (!blocks) return blocks.error();
  // The keys alone name the blocked users; the values stored under them are not looked at.
  for (const TreeMember& blocked : blocks->members()) viewer.blocks.insert(blocked.key);
  return viewer;
}

Result<bool> VisibilityFilter::Hidden(const std::string& itemId,
                                      const TreeStore::CurrentReader& read) const {
  Result<std::string> state = ReadText(read, "moderation/" + itemId + "/state");
  if (!state) return state.error();
  // A decision settles the matter, so the reports are not read and a null value stands in for
  // them.
  if (*state == "hidden" || *state == "restored") return HiddenBy(*state, TreeValue());
  Result<TreeValue> reports = ReadAt(read, "reports/" + itemId);
  if (!reports) return reports.error();
  return HiddenBy(*state, *reports);
}

// Sets the hidden flag of each item; ids[i] must name items.list[i]. With a children reader and
// two or more ids it makes two reads in total, otherwise one or two per item. The children reader
// must return one value per id, in the order of ids, since the answers are matched by position. A
// failed read ends the whole judgement with its error.
Status VisibilityFilter::Judge(Items& items, const std::vector<std::string>& ids,
                               const TreeStore::CurrentReader& read,
                               const ObjectChildrenReader& children) const {
  if (!children || ids.size() < 2) {
    for (size_t i = 0; i < ids.size(); ++i) {
      Result<bool> hidden = Hidden(ids[i], read);
      if (!hidden) return hidden.error();
      items.list[i].hidden = *hidden;
    }
    return Ok();
  }
  // The decisions and reports of all the items, one read of each (their ids lie close).
  static const BoardPath MODERATION = *BoardPath::Parse("moderation");
  static const BoardPath REPORTS = *BoardPath::Parse("reports");
  Result<std::vector<TreeValue>> decisions = children(MODERATION, ids);
  if (!decisions) return decisions.error();
  Result<std::vector<TreeValue>> reports = children(REPORTS, ids);
  if (!reports) return reports.error();
  for (size_t i = 0; i < ids.size(); ++i) {
    items.list[i].hidden = HiddenBy(TextMember((*decisions)[i], "state"), (*reports)[i]);
  }
  return Ok();
}

// A moderation decision outweighs the reports, whatever their number. Without one, each member of
// the reports object counts as a reporter: with reportsToHide_ at 3, two members leave the item
// visible and three hide it. A value that is no object counts as zero.
bool VisibilityFilter::HiddenBy(const std::string& state, const TreeValue& reports) const {
  if (state == "hidden") return true;
  if (state == "restored") return false;
  const size_t reporters = reports.IsObject() ? reports.members().size() : 0;
  return reporters >= static_cast<size_t>(reportsToHide_);
}

// The list and ids grow together here, which keeps their positions matched for Judge. The hidden
// flag stays false until then.
void VisibilityFilter::AddItem(Items& items, std::vector<std::string>& ids, size_t depth,
                               std::vector<std::string> at, const std::string& id,
                               std::string author) {
  items.list.push_back(Item{depth, std::move(at), std::move(author), false});
  ids.push_back(id);
}

void VisibilityFilter::AddComments(Items& items, std::vector<std::string>& ids,
                                   const TreeValue& comments,
                                   const std::vector<std::string>& commentsAt) {
  for (const TreeMember& comment : comments.members()) {
    std::vector<std::string> at = commentsAt;
    at.push_back(comment.key);
    // Depth 4 is the number of keys in stories/{story}/comments/{comment}; a story has depth 2.
    AddItem(items, ids, 4, std::move(at), comment.key, TextMember(comment.value, "authorId"));
  }
}

// Each item's place (at) is relative to path. Read at stories, a story is at {s1} and its comment
// at {s1, comments, c1}; read at stories/s1, they are at {} and {comments, c1}. An empty place
// means the value is the item itself or lies inside it, so dropping the item drops the whole
// value.
Result<VisibilityFilter::Items> VisibilityFilter::ItemsOf(
    const BoardPath& path, const TreeValue& value, const TreeStore::CurrentReader& read,
    const ObjectChildrenReader& children) const {
  Items items;
  items.path = path;
  if (!Concerns(path) || value.IsNull()) return items;
  std::vector<std::string> ids;  // of items.list's items, in its order
  const auto& keys = path.keys();
  const auto comments = [&](const TreeValue& story, std::vector<std::string> at) {
    const TreeValue* found = story.IsObject() ? story.Find("comments") : nullptr;
    if (!found) return;
    at.push_back("comments");
    AddComments(items, ids, *found, at);
  };
  if (keys.size() == 1) {
    for (const TreeMember& story : value.members()) {
      AddItem(items, ids, 2, {story.key}, story.key, TextMember(story.value, "authorId"));
      comments(story.value, {story.key});
    }
  } else {
    // Below one story: the story itself, then what the value holds of it.
    std::string storyAuthor;
    if (keys.size() == 2) {
      storyAuthor = TextMember(value, "authorId");
    } else {
      // The value lies below the story and does not hold its author, so the author is read from
      // the tree.
      Result<std::string> author = ReadText(read, "stories/" + keys[1] + "/authorId");
      if (!author) return author.error();
      storyAuthor = std::move(author).value();
    }
    // Listed even when the value is just a part of the story, so a hidden story or a blocked
    // author also takes away its comments and single members read on their own.
    AddItem(items, ids, 2, {}, keys[1], std::move(storyAuthor));
    if (keys.size() == 2) {
      comments(value, {});
    } else if (keys[2] == "comments" && keys.size() == 3) {
      AddComments(items, ids, value, {});
    } else if (keys[2] == "comments") {
      // One comment, or a member of it.
      std::string commentAuthor;
      if (keys.size() == 4) {
        commentAuthor = TextMember(value, "authorId");
      } else {
        Result<std::string> author =
            ReadText(read, "stories/" + keys[1] + "/comments/" + keys[3] + "/authorId");
        if (!author) return author.error();
        commentAuthor = std::move(author).value();
      }
      AddItem(items, ids, 4, {}, keys[3], std::move(commentAuthor));
    }
  }
  // Judging comes before Index, which files the items by their hidden flags.
  if (Status judged = Judge(items, ids, read, children); !judged) return judged.error();
  Index(items);
  return items;
}

// The path below must be at or under items.path, because its leading keys are skipped by count.
// Narrowing a list of stories to stories/s1/comments leaves the keys {s1, comments}: story s1 gets
// an empty place, its comment at {s1, comments, c1} moves to {c1}, and story s2 is left out.
// Hidden flags are carried over as judged.
VisibilityFilter::Items VisibilityFilter::Below(const Items& items, const BoardPath& below) {
  Items part;
  part.path = below;
  const auto& keys = below.keys();
  const std::vector<std::string> rel(keys.begin() + static_cast<ptrdiff_t>(items.path.depth()),
                                     keys.end());
  for (const Item& item : items.list) {
    const size_t common = std::min(item.at.size(), rel.size());
    if (!std::equal(item.at.begin(), item.at.begin() + static_cast<ptrdiff_t>(common), rel.begin()))
      continue;  // beside the part
    Item kept = item;
    if (item.at.size() <= rel.size()) {
      kept.at.clear();  // at or above the part
    } else {
      kept.at.assign(item.at.begin() + static_cast<ptrdiff_t>(rel.size()), item.at.end());
    }
    part.list.push_back(std::move(kept));
  }
  Index(part);
  return part;
}

// Returns ascending positions in items.list. Moderators see hidden items, but their own blocks
// still apply; a reader's own items stay in either case.
std::vector<uint32_t> VisibilityFilter::Removed(const Viewer& viewer, const Items& items) {
  std::vector<uint32_t> removed;
  if (!viewer.moderator) {
    for (uint32_t i : items.hidden) {
      if (!IsOwn(viewer, items.list[i])) removed.push_back(i);
    }
  }
  for (const std::string& blocked : viewer.blocks) {
    auto found = items.byAuthor.find(blocked);
    if (found == items.byAuthor.end()) continue;
    for (uint32_t i : found->second) {
      if (!IsOwn(viewer, items.list[i])) removed.push_back(i);
    }
  }
  // An item both hidden and by a blocked author was added twice, and the two passes do not join in
  // list order.
  std::sort(removed.begin(), removed.end());
  removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
  return removed;
}

// True when the hidden flag alone decides whether this viewer sees the item. For the viewer's own
// items and for moderators the flag has no effect, and an item by a blocked author is gone either
// way. Must agree with Removed.
bool VisibilityFilter::TurnsOnDecisions(const Viewer& viewer, const Item& item) {
  if (IsOwn(viewer, item) || viewer.moderator) return false;
  return item.author.empty() || !viewer.blocks.contains(item.author);
}

TreeValue VisibilityFilter::Without(TreeValue value, const Items& items,
                                    const std::vector<uint32_t>& removed) {
  // Checked first, since one dropped item that encloses the value leaves nothing to return.
  for (uint32_t i : removed) {
    if (items.list[i].at.empty()) return TreeValue();
  }
  for (uint32_t i : removed) {
    const std::vector<std::string>& at = items.list[i].at;
    TreeValue* node = &value;
    // Stops one key short, at the item's parent: for {s1, comments, c1} it ends on the comments
    // node, from which c1 is erased. Stories are listed before their comments, so a story dropped
    // earlier makes the walk end in null.
    for (size_t k = 0; node && k + 1 < at.size(); ++k) node = MutableChild(*node, at[k]);
    if (!node) continue;  // taken with an item above it
    std::vector<TreeMember>& children = node->members();
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [&](const TreeMember& child) { return child.key == at.back(); }),
                   children.end());
  }
  return value;
}

Result<TreeValue> VisibilityFilter::Apply(const std::optional<std::string>& reader,
                                          const BoardPath& path, TreeValue value,
                                          const TreeStore::CurrentReader& read,
                                          const ObjectChildrenReader& children) const {
  // Values outside stories go back as they are, without a read.
  if (!Concerns(path) || value.IsNull()) return value;
  Result<Viewer> viewer = ViewerOf(reader, read);
  if (!viewer) return viewer.error();
  // The items must be listed while the value is still whole, before Without takes it over. A
  // failed read returns the error, never the unfiltered value.
  Result<Items> items = ItemsOf(path, value, read, children);
  if (!items) return items.error();
  std::vector<uint32_t> removed = Removed(*viewer, *items);
  return Without(std::move(value), *items, removed);
}

}  // namespace gh
