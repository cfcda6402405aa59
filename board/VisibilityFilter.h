// VisibilityFilter: takes out of what a read returns the stories and comments its reader is not
// to see:
// - those of the authors the reader blocks (users/{reader}/blocks/{authorId}), at once and in
//   every read, also for a moderator;
// - for everyone but the item's author and the moderators: an item a moderator hid
//   (moderation/{itemId}/state "hidden"), or one reported by reportsToHide distinct users
//   (reports/{itemId}) that no moderator restored ("restored").
// A story or comment read by its own path (or a member of it) reads as nothing when hidden; a
// hidden story takes its comments with it.
//
// Stateless apart from its setting; any thread. Reads go through the reader given to Apply.
#pragma once

#include <optional>
#include <string>

#include "board/TreeStore.h"
#include "platform/board/BoardPath.h"
#include "platform/board/TreeValue.h"
#include "platform/core/Result.h"

namespace gh {

class VisibilityFilter {
 public:
  static constexpr int DEFAULT_REPORTS_TO_HIDE = 3;

  explicit VisibilityFilter(int reportsToHide = DEFAULT_REPORTS_TO_HIDE)
      : reportsToHide_(reportsToHide) {}

  // Whether a read of path can carry stories or comments (below "stories").
  static bool Concerns(const BoardPath& path);

  // value: what the read of path gave (a query's children, or the node). Fails when a read of
  // the reports, decisions or blocks fails: nothing hidden is shown for want of them.
  Result<TreeValue> Apply(const std::optional<std::string>& reader, const BoardPath& path,
                          TreeValue value, const TreeStore::CurrentReader& read) const;

 private:
  struct Viewer {
    std::optional<std::string> uid;
    bool moderator = false;
    TreeValue blocks;
  };
  Result<bool> Visible(const Viewer& viewer, const std::string& itemId, const TreeValue& item,
                       const TreeStore::CurrentReader& read) const;
  // Keeps the visible children of a node of stories (or of comments).
  Status FilterChildren(const Viewer& viewer, TreeValue& node, bool stories,
                        const TreeStore::CurrentReader& read) const;
  // Filters the comments of a story that is shown.
  Status FilterStory(const Viewer& viewer, TreeValue& story,
                     const TreeStore::CurrentReader& read) const;

  const int reportsToHide_;
};

}  // namespace gh
