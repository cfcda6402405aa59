// TreeQuery: reads the tree from the rows of one engine (the layout is TreeStore's): a node's
// value, a node's children in query order (through a declared index when there is one), and the
// decoded rows the store's writes build on.
//
// Select, Node, Children, Row and Range run inside a transaction the caller holds; Read runs a
// whole read in a read transaction of its own. Failures are Results (a bad query is Invalid; the
// engine's failures pass through with their codes).
//
// Threads: as the engine (one thread at a time); the indexes may be shared with other queries.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/RowCache.h"
#include "board/TreeEngine.h"
#include "board/TreeIndexes.h"
#include "platform/board/BoardPath.h"
#include "platform/board/QueryOptions.h"
#include "platform/board/TreeValue.h"
#include "platform/core/Result.h"

namespace gh {

// Reads, inside one view, the subtrees of the object children keys of the node at a path, in the
// order of keys (TreeQuery::ObjectChildren).
using ObjectChildrenReader = std::function<Result<std::vector<TreeValue>>(
    const BoardPath& path, const std::vector<std::string>& keys)>;

class TreeQuery {
 public:
  // engine and indexes must outlive the query.
  TreeQuery(TreeEngine& engine, TreeIndexes& indexes) : engine_(engine), indexes_(indexes) {}

  // The value at path, or with options the node's children in query order (null when there is
  // nothing), in a read transaction. A read that fails with ErrorCode::Unavailable is tried
  // once more (the engine opens its connection again).
  Result<TreeValue> Read(const BoardPath& path, const QueryOptions& options);

  // As Read, inside a transaction the caller holds (no second try).
  Result<TreeValue> Select(const BoardPath& path, const QueryOptions& options);
  // The value at path (null when nothing is there).
  Result<TreeValue> Node(const BoardPath& path);
  // The children of the node at path selected and ordered by options.
  Result<TreeValue> Children(const BoardPath& path, const QueryOptions& options);
  // The subtrees of the children keys of the node at path that are objects (rows of their own),
  // in the order of keys; null for a key with none, and for a child held as a scalar in path's
  // own row. One range read across them while the rows of other children between them stay
  // few, else a read per child.
  Result<std::vector<TreeValue>> ObjectChildren(const BoardPath& path,
                                                const std::vector<std::string>& keys);
  // The decoded members of the row at an encoded path (none when there is no row).
  Result<std::vector<TreeMember>> Row(const std::string& encodedPath);

  // While rows is set (a write transaction's cache; null to stop), Row answers from it what it
  // holds and keeps there what it reads. rows must outlive its use.
  void UseRows(RowCache* rows) { rows_ = rows; }
  // The subtree whose rows start with an encoded path.
  Result<TreeValue> Range(const std::string& prefix);

 private:
  struct Bounds;  // a query's order and range, checked

  // The value of one subtree, built from its rows as a range read gives them (in path order,
  // depth first), each with its path below the subtree's. Holds pointers into itself: never
  // copied or moved.
  class Assembly {
   public:
    Assembly() = default;
    Assembly(const Assembly&) = delete;
    Assembly& operator=(const Assembly&) = delete;
    // Fails on a damaged row.
    Status Add(std::string_view path, std::string_view members);
    // The subtree (null when no row held anything); once.
    TreeValue Finish();

   private:
    TreeValue root_ = TreeValue::Object();
    std::optional<TreeValue> scalar_;  // set when the subtree is itself a scalar
    std::vector<TreeValue*> open_{&root_};  // the chain of open objects
    std::vector<std::string> openKeys_;
  };
  Result<TreeValue> ReadOnce(const BoardPath& path, const QueryOptions& options);
  Result<TreeValue> IndexedChildren(const BoardPath& path, size_t index, const Bounds& bounds,
                                    size_t limit);
  // Reads into children[i], for each i in wanted, the subtree of the child keys[i] of parent
  // (an encoded path).
  Status ChildRows(const std::string& parent, const std::vector<std::string>& keys,
                   std::vector<size_t> wanted, std::vector<TreeValue>& children);
  Result<TreeValue> SortedChildren(const BoardPath& path, const Bounds& bounds, size_t limit);

  TreeEngine& engine_;
  TreeIndexes& indexes_;
  RowCache* rows_ = nullptr;
};

}  // namespace gh
