#include "board/TreeQuery.h"

#include <algorithm>
#include <optional>

#include "board/TreeCodec.h"
#include "platform/board/ErrorCode.h"

namespace gh {

namespace {

// Keys are valid UTF-8, so "\xFF" sorts after every one of them (and after every order key).
const std::string HIGHEST_RANK("\xFF", 1);

// Rows of children not asked for that one range read of a query's children may pass over
// before it gives up for a read per child.
constexpr size_t MOST_ROWS_PASSED = 64;

}  // namespace

// The selection of a query: children whose (rank, key) lies within [(low, lowKey), (high,
// highKey)], ranked by their value at orderBy (none: all rank alike, in key order).
struct TreeQuery::Bounds {
  std::optional<BoardPath> orderBy;
  std::string low, lowKey, high, highKey;
  bool fromEnd = false;

  static Result<Bounds> Of(const QueryOptions& options) {
    Bounds bounds;
    if (!options.orderByChild.empty()) {
      Result<BoardPath> parsed = BoardPath::Parse(options.orderByChild);
      if (!parsed) return parsed.error();
      bounds.orderBy = *parsed;
    } else if (options.startAt || options.endAt) {
      return Error{"Start-at and end-at need an order-by child.", ErrorCode::Invalid};
    }
    for (const auto* bound : {&options.startAt, &options.endAt}) {
      if (*bound && (*bound)->IsObject())
        return Error{"Query bounds must be numbers, texts or booleans.", ErrorCode::Invalid};
    }
    bounds.low = options.startAt ? TreeCodec::OrderKey(*options.startAt) : std::string();
    bounds.high = options.endAt ? TreeCodec::OrderKey(*options.endAt) : HIGHEST_RANK;
    bounds.lowKey = options.startAt ? options.startAtKey : std::string();
    bounds.highKey = options.endAt && !options.endAtKey.empty() ? options.endAtKey : HIGHEST_RANK;
    bounds.fromEnd = options.limitFrom == QueryOptions::LimitFrom::Last;
    return bounds;
  }

  bool Holds(const std::string& rank, const std::string& key) const {
    if (rank < low || rank > high) return false;
    return !((rank == low && key < lowKey) || (rank == high && key > highKey));
  }
};

Result<TreeValue> TreeQuery::Read(const BoardPath& path, const QueryOptions& options) {
  // A read changes nothing, so one that met a lost connection runs once more on a new one.
  for (int attempt = 0;; ++attempt) {
    Result<TreeValue> value = ReadOnce(path, options);
    if (value || value.code() != ErrorCode::Unavailable || attempt == 1) return value;
  }
}

Result<TreeValue> TreeQuery::ReadOnce(const BoardPath& path, const QueryOptions& options) {
  if (Status begun = engine_.Begin(TreeEngine::Access::Read); !begun) return begun.error();
  Result<TreeValue> value = Select(path, options);
  if (!value) {
    engine_.Rollback();
    return value;
  }
  if (Status ended = engine_.Commit(); !ended) return ended.error();
  return value;
}

Result<TreeValue> TreeQuery::Select(const BoardPath& path, const QueryOptions& options) {
  return options.IsWholeNode() ? Node(path) : Children(path, options);
}

Result<TreeValue> TreeQuery::Children(const BoardPath& path, const QueryOptions& options) {
  Result<Bounds> bounds = Bounds::Of(options);
  if (!bounds) return bounds.error();
  if (!bounds->orderBy) return SortedChildren(path, *bounds, options.limit);
  if (std::optional<size_t> index = indexes_.Find(path, options.orderByChild))
    return IndexedChildren(path, *index, *bounds, options.limit);
  indexes_.NoteUnindexed(path, options.orderByChild);
  return SortedChildren(path, *bounds, options.limit);
}

// Reads the keys in range from the index rows, then only the children they name.
Result<TreeValue> TreeQuery::IndexedChildren(const BoardPath& path, size_t index,
                                             const Bounds& bounds, size_t limit) {
  const std::string parent = TreeCodec::EncodePath(path);
  Result<std::vector<std::string>> found =
      engine_.IndexKeys(indexes_.Id(index), parent, bounds.low, bounds.lowKey, bounds.high,
                        bounds.highKey, limit, bounds.fromEnd);
  if (!found) return found.error();
  std::vector<std::string>& keys = *found;
  if (bounds.fromEnd) std::reverse(keys.begin(), keys.end());
  if (keys.empty()) return TreeValue();
  Result<std::vector<TreeMember>> scalars = Row(parent);
  if (!scalars) return scalars.error();
  std::vector<TreeValue> children(keys.size());
  std::vector<size_t> rowed;  // the children not in the parent's row: in rows of their own
  for (size_t i = 0; i < keys.size(); ++i) {
    auto scalar = std::find_if(scalars->begin(), scalars->end(),
                               [&](const TreeMember& m) { return m.key == keys[i]; });
    if (scalar != scalars->end()) {
      children[i] = scalar->value;
    } else {
      rowed.push_back(i);
    }
  }
  if (Status read = ChildRows(parent, keys, rowed, children); !read) return read.error();
  TreeValue result = TreeValue::Object();
  for (size_t i = 0; i < keys.size(); ++i) result.Add(std::move(keys[i]), std::move(children[i]));
  return result.members().empty() ? TreeValue() : result;
}

Result<std::vector<TreeValue>> TreeQuery::ObjectChildren(const BoardPath& path,
                                                         const std::vector<std::string>& keys) {
  // Each key once: a range read gives a child's rows to one of them.
  std::vector<std::string> distinct = keys;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<size_t> wanted(distinct.size());
  for (size_t i = 0; i < wanted.size(); ++i) wanted[i] = i;
  std::vector<TreeValue> read(distinct.size());
  if (Status done = ChildRows(TreeCodec::EncodePath(path), distinct, std::move(wanted), read);
      !done)
    return done.error();
  std::vector<TreeValue> children;
  children.reserve(keys.size());
  for (const std::string& key : keys) {
    const size_t at = static_cast<size_t>(
        std::lower_bound(distinct.begin(), distinct.end(), key) - distinct.begin());
    children.push_back(read[at]);
  }
  return children;
}

// One range read from the first to the last of the children in path order, while the rows of
// other children met on the way stay few; past that, a range read per child.
Status TreeQuery::ChildRows(const std::string& parent, const std::vector<std::string>& keys,
                            std::vector<size_t> wanted, std::vector<TreeValue>& children) {
  if (wanted.empty()) return Ok();
  // Keys hold no control characters, so the children's rows lie in the byte order of the keys.
  std::sort(wanted.begin(), wanted.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  if (wanted.size() > 1) {
    const std::string from = parent + keys[wanted.front()] + '\x01';
    const std::string to = TreeCodec::PrefixEnd(parent + keys[wanted.back()] + '\x01');
    size_t next = 0;      // in wanted: the first child whose rows have not begun
    size_t reading = 0;   // the child whose rows are being read, while assembly holds it
    size_t skipped = 0;   // rows of children not wanted
    bool sparse = false;  // too many of them: given up
    std::optional<Assembly> assembly;
    Status scanned = engine_.ScanRange(from, to, [&](std::string_view path,
                                                     std::string_view members) -> Status {
      const std::string_view below = path.substr(parent.size());
      const size_t end = below.find('\x01');
      const std::string_view key = below.substr(0, end);
      const std::string_view within = below.substr(end + 1);
      if (assembly && key == keys[reading]) return assembly->Add(within, members);
      if (assembly) {
        children[reading] = assembly->Finish();
        assembly.reset();
      }
      while (next < wanted.size() && keys[wanted[next]] < key) ++next;
      if (next < wanted.size() && keys[wanted[next]] == key) {
        reading = wanted[next++];
        assembly.emplace();
        return assembly->Add(within, members);
      }
      if (++skipped <= MOST_ROWS_PASSED) return Ok();
      sparse = true;
      return Error{"The children lie far apart.", ErrorCode::Internal};  // ends the scan
    });
    if (!sparse) {
      if (!scanned) return scanned;
      if (assembly) children[reading] = assembly->Finish();
      return Ok();
    }
  }
  for (size_t i : wanted) {
    Result<TreeValue> subtree = Range(parent + keys[i] + '\x01');
    if (!subtree) return subtree.error();
    children[i] = std::move(subtree).value();
  }
  return Ok();
}

// Reads the whole node, then ranks, selects and limits its children here.
Result<TreeValue> TreeQuery::SortedChildren(const BoardPath& path, const Bounds& bounds,
                                            size_t limit) {
  Result<TreeValue> whole = Node(path);
  if (!whole) return whole.error();
  if (!whole->IsObject()) return TreeValue();
  struct Ranked {
    std::string rank;
    TreeMember* member;
  };
  std::vector<Ranked> ranked;
  for (TreeMember& member : whole->members()) {
    if (!bounds.orderBy) {
      ranked.push_back({std::string(), &member});
      continue;
    }
    std::string rank = TreeCodec::OrderKeyAt(member.value, *bounds.orderBy);
    if (bounds.Holds(rank, member.key)) ranked.push_back({std::move(rank), &member});
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; });
  size_t begin = 0, end = ranked.size();
  if (limit != 0 && limit < ranked.size()) {
    if (bounds.fromEnd) {
      begin = end - limit;
    } else {
      end = limit;
    }
  }
  TreeValue result = TreeValue::Object();
  for (size_t i = begin; i < end; ++i) {
    result.Add(std::move(ranked[i].member->key), std::move(ranked[i].member->value));
  }
  return result.members().empty() ? TreeValue() : result;
}

Result<TreeValue> TreeQuery::Node(const BoardPath& path) {
  if (!path.IsRoot()) {
    Result<std::vector<TreeMember>> parentRow = Row(TreeCodec::EncodePath(path.Parent()));
    if (!parentRow) return parentRow.error();
    for (TreeMember& member : *parentRow) {
      if (member.key == path.LastKey()) return std::move(member.value);
    }
  }
  return Range(TreeCodec::EncodePath(path));
}

Result<std::vector<TreeMember>> TreeQuery::Row(const std::string& encodedPath) {
  if (rows_) {
    if (const std::vector<TreeMember>* kept = rows_->Find(encodedPath)) return *kept;
  }
  Result<std::string> row = engine_.GetRow(encodedPath);
  if (!row) return row.error();
  std::vector<TreeMember> members;
  if (!row->empty()) {
    Result<std::vector<TreeMember>> decoded = TreeCodec::DecodeMembers(*row);
    if (!decoded) return decoded.error();
    members = std::move(decoded).value();
  }
  if (rows_) rows_->Keep(encodedPath, members);
  return members;
}

Result<TreeValue> TreeQuery::Range(const std::string& prefix) {
  Assembly assembly;
  Status scanned = engine_.ScanRange(
      prefix, TreeCodec::PrefixEnd(prefix),
      [&](std::string_view path, std::string_view members) -> Status {
        return assembly.Add(path.substr(prefix.size()), members);
      });
  if (!scanned) return scanned.error();
  return assembly.Finish();
}

Status TreeQuery::Assembly::Add(std::string_view path, std::string_view members) {
  std::vector<std::string_view> keys = TreeCodec::DecodePath(path);
  size_t common = 0;
  while (common < openKeys_.size() && common < keys.size() && openKeys_[common] == keys[common]) {
    ++common;
  }
  openKeys_.resize(common);
  open_.resize(common + 1);
  for (size_t i = common; i < keys.size(); ++i) {
    std::vector<TreeMember>& children = open_.back()->members();
    children.push_back(TreeMember{std::string(keys[i]), TreeValue::Object()});
    open_.push_back(&children.back().value);
    openKeys_.emplace_back(keys[i]);
  }
  Result<std::vector<TreeMember>> scalars = TreeCodec::DecodeMembers(members);
  if (!scalars) return scalars.error();
  if (TreeCodec::IsOwnValueRow(*scalars)) {
    if (keys.empty()) {  // the node read is itself a scalar
      scalar_ = std::move((*scalars)[0].value);
      return Ok();
    }
    *open_.back() = std::move((*scalars)[0].value);
    return Ok();
  }
  std::vector<TreeMember>& children = open_.back()->members();
  for (TreeMember& member : *scalars) children.push_back(std::move(member));
  return Ok();
}

TreeValue TreeQuery::Assembly::Finish() {
  if (scalar_) return std::move(*scalar_);
  if (root_.members().empty()) return TreeValue();
  root_.SortByKey();
  return std::move(root_);
}

}  // namespace gh
