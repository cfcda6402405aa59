#include "board/VisibilityFilter.h"

#include "board/ModeratorList.h"

namespace gh {
namespace {

Result<TreeValue> ReadAt(const TreeStore::CurrentReader& read, const std::string& text) {
  Result<BoardPath> path = BoardPath::Parse(text);
  if (!path) return TreeValue();  // no such key can hold anything
  return read(*path);
}

std::string TextMember(const TreeValue& item, std::string_view name) {
  const TreeValue* member = item.IsObject() ? item.Find(name) : nullptr;
  return member && member->kind() == TreeValue::Kind::String ? member->AsString() : std::string();
}

}  // namespace

bool VisibilityFilter::Concerns(const BoardPath& path) {
  return !path.IsRoot() && path.keys()[0] == "stories";
}

Result<bool> VisibilityFilter::Visible(const Viewer& viewer, const std::string& itemId,
                                       const TreeValue& item,
                                       const TreeStore::CurrentReader& read) const {
  const std::string author = TextMember(item, "authorId");
  if (viewer.uid && !author.empty() && author == *viewer.uid) return true;
  if (!author.empty() && viewer.blocks.IsObject() && viewer.blocks.Find(author)) return false;
  if (viewer.moderator) return true;
  Result<TreeValue> state = ReadAt(read, "moderation/" + itemId + "/state");
  if (!state) return state.error();
  if (state->kind() == TreeValue::Kind::String) {
    if (state->AsString() == "hidden") return false;
    if (state->AsString() == "restored") return true;
  }
  Result<TreeValue> reports = ReadAt(read, "reports/" + itemId);
  if (!reports) return reports.error();
  const size_t reporters = reports->IsObject() ? reports->members().size() : 0;
  return reporters < static_cast<size_t>(reportsToHide_);
}

Status VisibilityFilter::FilterStory(const Viewer& viewer, TreeValue& story,
                                     const TreeStore::CurrentReader& read) const {
  if (!story.IsObject()) return Ok();
  for (TreeMember& member : story.members()) {
    if (member.key == "comments") return FilterChildren(viewer, member.value, false, read);
  }
  return Ok();
}

Status VisibilityFilter::FilterChildren(const Viewer& viewer, TreeValue& node, bool stories,
                                        const TreeStore::CurrentReader& read) const {
  if (!node.IsObject()) return Ok();
  std::vector<TreeMember> kept;
  for (TreeMember& child : node.members()) {
    Result<bool> visible = Visible(viewer, child.key, child.value, read);
    if (!visible) return visible.error();
    if (!*visible) continue;
    if (stories) {
      if (Status filtered = FilterStory(viewer, child.value, read); !filtered) return filtered;
    }
    kept.push_back(std::move(child));
  }
  node.members() = std::move(kept);
  return Ok();
}

Result<TreeValue> VisibilityFilter::Apply(const std::optional<std::string>& reader,
                                          const BoardPath& path, TreeValue value,
                                          const TreeStore::CurrentReader& read) const {
  if (!Concerns(path) || value.IsNull()) return value;
  Viewer viewer;
  viewer.uid = reader;
  if (reader) {
    viewer.moderator = ModeratorList::Holds(read, *reader);
    Result<TreeValue> blocks = ReadAt(read, "users/" + *reader + "/blocks");
    if (!blocks) return blocks.error();
    viewer.blocks = std::move(blocks).value();
  }
  const auto& keys = path.keys();
  if (keys.size() == 1) {
    if (Status filtered = FilterChildren(viewer, value, true, read); !filtered)
      return filtered.error();
    return value;
  }
  // Below one story: the story itself must be visible.
  Result<BoardPath> storyPath = BoardPath::Parse("stories/" + keys[1]);
  TreeValue story;
  if (keys.size() == 2) {
    story = value;
  } else {
    Result<TreeValue> whole = read(*storyPath);
    if (!whole) return whole.error();
    story = std::move(whole).value();
  }
  Result<bool> storyVisible = Visible(viewer, keys[1], story, read);
  if (!storyVisible) return storyVisible.error();
  if (!*storyVisible) return TreeValue();
  if (keys.size() == 2) {
    if (Status filtered = FilterStory(viewer, value, read); !filtered) return filtered.error();
    return value;
  }
  if (keys[2] != "comments") return value;
  if (keys.size() == 3) {
    if (Status filtered = FilterChildren(viewer, value, false, read); !filtered)
      return filtered.error();
    return value;
  }
  // One comment, or a member of it.
  TreeValue comment;
  if (keys.size() == 4) {
    comment = value;
  } else {
    Result<TreeValue> whole = ReadAt(read, "stories/" + keys[1] + "/comments/" + keys[3]);
    if (!whole) return whole.error();
    comment = std::move(whole).value();
  }
  Result<bool> commentVisible = Visible(viewer, keys[3], comment, read);
  if (!commentVisible) return commentVisible.error();
  return *commentVisible ? std::move(value) : TreeValue();
}

}  // namespace gh
