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
// The work comes in two halves, so that one read can be shown to many readers:
// - ItemsOf reads, once for a value, which stories and comments it holds (and which ones it
//   lies below), with their authors and whether reports or a decision hide them;
// - ViewerOf reads, once for a reader, whom they block and whether they moderate;
// then Removed and Without work in memory: which items that viewer may not see, and the value
// without them. Readers with the same Removed list are shown the same value. Apply does all of
// it for one read.
//
// Stateless apart from its setting; any thread. Reads go through the reader given.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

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

  // Who reads: immutable once read, so one viewer may be shared by every stream of a reader.
  struct Viewer {
    std::optional<std::string> uid;  // none: signed out
    bool moderator = false;
    std::set<std::string> blocks;  // the authors the reader blocks
  };
  // Fails when the reader's blocks cannot be read.
  Result<Viewer> ViewerOf(const std::optional<std::string>& reader,
                          const TreeStore::CurrentReader& read) const;

  // A story or comment in (or above) a value.
  struct Item {
    size_t depth = 0;             // of its path: 2 for a story, 4 for a comment
    std::vector<std::string> at;  // its keys below the value's path; empty: at or above it
    std::string author;           // its authorId; empty when it has none
    bool hidden = false;          // by reports or a decision (from all but author and moderators)
  };
  struct Items {
    BoardPath path;  // of the value
    std::vector<Item> list;
    std::vector<uint32_t> hidden;                           // indexes of the hidden ones
    std::map<std::string, std::vector<uint32_t>> byAuthor;  // indexes by their author
  };
  // The items of value, read at path. With children (a view's reader of many children), the
  // decisions and the reports of all the items are read in one read each; without, item by
  // item through read. Fails when a read of the reports, decisions or an author fails: nothing
  // hidden is shown for want of them.
  Result<Items> ItemsOf(const BoardPath& path, const TreeValue& value,
                        const TreeStore::CurrentReader& read,
                        const ObjectChildrenReader& children = {}) const;
  // The items of the part of the value at below (at or below items.path), without reads.
  static Items Below(const Items& items, const BoardPath& below);

  // Indexes (ascending) of the items viewer may not see.
  static std::vector<uint32_t> Removed(const Viewer& viewer, const Items& items);
  // Whether the item's visibility for viewer turns on reports and decisions alone (not the
  // author, a moderator, nor a blocked author).
  static bool TurnsOnDecisions(const Viewer& viewer, const Item& item);
  // value (read at items.path) without the removed items; null when one of them is at or
  // above items.path.
  static TreeValue Without(TreeValue value, const Items& items,
                           const std::vector<uint32_t>& removed);

  // value: what the read of path gave (a query's children, or the node); read and children as
  // for ItemsOf. Fails as ViewerOf and ItemsOf fail.
  Result<TreeValue> Apply(const std::optional<std::string>& reader, const BoardPath& path,
                          TreeValue value, const TreeStore::CurrentReader& read,
                          const ObjectChildrenReader& children = {}) const;

 private:
  Result<bool> Hidden(const std::string& itemId, const TreeStore::CurrentReader& read) const;
  // Whether a decision's state and an item's reports hide it.
  bool HiddenBy(const std::string& state, const TreeValue& reports) const;
  // Sets whether each item (of id ids[i]) is hidden, reading through children when set.
  Status Judge(Items& items, const std::vector<std::string>& ids,
               const TreeStore::CurrentReader& read, const ObjectChildrenReader& children) const;
  // Adds an item with its author, not yet judged; its id to ids.
  static void AddItem(Items& items, std::vector<std::string>& ids, size_t depth,
                      std::vector<std::string> at, const std::string& id, std::string author);
  // Adds the comments of the node comments (at keys commentsAt below the value).
  static void AddComments(Items& items, std::vector<std::string>& ids, const TreeValue& comments,
                          const std::vector<std::string>& commentsAt);

  const int reportsToHide_;
};

}  // namespace gh
