#include "board/TreeStore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "board/JsonCodec.h"
#include "board/TreeCodec.h"
#include "platform/core/Log.h"

namespace gh {

struct TreeStore::Statements {
  SqliteStatement begin, commit, rollback;
  SqliteStatement getRow, putRow, deleteRow, deleteRange, anyInRange, scanRange;
  SqliteStatement indexInsert, indexDelete, indexDeleteRange, indexAscending, indexDescending;
};

namespace {

constexpr const char* SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS nodes(
  path BLOB PRIMARY KEY,
  members BLOB NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS child_order(
  idx INTEGER NOT NULL,
  parent BLOB NOT NULL,
  rank BLOB NOT NULL,
  key BLOB NOT NULL,
  PRIMARY KEY(idx, parent, rank, key)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS declared_indexes(
  description TEXT PRIMARY KEY,
  idx INTEGER NOT NULL UNIQUE
);
)sql";

const std::string HIGHEST_RANK("\xFF", 1);

// An object keeps up to this many scalar children in its own row; further ones get a row each
// (member key "" = the row's node itself), so objects with many children (a user's list of
// stories) cost the same per write as small ones.
constexpr size_t GROUPED_SCALARS = 32;

bool IsLeafRow(const std::vector<TreeMember>& members) {
  return members.size() == 1 && members[0].key.empty();
}

std::string DamagedMessage(const std::string& path, const std::string& why) {
  return "The board's database file " + path + " is damaged or is not a board database (" + why +
         "). It was left as it is; move it away to start an empty board.";
}

// Checks and tidies a value handed to Set: keys valid, depth within bounds, no null children,
// numbers finite. Empty objects become null.
Status CheckValue(TreeValue& value, size_t depthLeft) {
  if (value.kind() == TreeValue::Kind::Real && !std::isfinite(value.AsNumber())) {
    return Error{"Numbers must be finite."};
  }
  if (!value.IsObject()) return Ok();
  if (depthLeft == 0) return Error{"The value is nested too deeply; paths have at most 31 keys."};
  std::vector<TreeMember> kept;
  for (TreeMember& member : value.members()) {
    if (Status checked = BoardPath::CheckKey(member.key); !checked) return checked;
    if (Status checked = CheckValue(member.value, depthLeft - 1); !checked) return checked;
    if (!member.value.IsNull()) kept.push_back(std::move(member));
  }
  if (kept.empty()) {
    value = TreeValue();
    return Ok();
  }
  value.members() = std::move(kept);
  value.SortByKey();
  for (size_t i = 1; i < value.members().size(); ++i) {
    if (value.members()[i].key == value.members()[i - 1].key) {
      return Error{"The key \"" + value.members()[i].key + "\" appears twice in one object."};
    }
  }
  return Ok();
}

const TreeValue* ValueAt(const TreeValue& value, const BoardPath& relative) {
  const TreeValue* node = &value;
  for (const std::string& key : relative.keys()) {
    node = node->Find(key);
    if (!node) return nullptr;
  }
  return node;
}

std::string RankOf(const TreeValue& child, const BoardPath& orderBy) {
  const TreeValue* at = ValueAt(child, orderBy);
  return TreeCodec::OrderKey(at ? *at : TreeValue());
}

bool SegmentMatches(const std::optional<std::string>& pattern, const std::string& key) {
  return !pattern || *pattern == key;
}

// Whether the first `count` keys of path match the first `count` segments of the pattern.
bool PrefixMatches(const DeclaredIndex& declared, const BoardPath& path, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!SegmentMatches(declared.parent[i], path.keys()[i])) return false;
  }
  return true;
}

BoardPath Prefix(const BoardPath& path, size_t depth) {
  BoardPath prefix = path;
  while (prefix.depth() > depth) prefix = prefix.Parent();
  return prefix;
}

void InsertSorted(std::vector<TreeMember>& members, TreeMember member) {
  auto at =
      std::lower_bound(members.begin(), members.end(), member.key,
                       [](const TreeMember& m, const std::string& key) { return m.key < key; });
  members.insert(at, std::move(member));
}

bool EraseKey(std::vector<TreeMember>& members, std::string_view key) {
  auto at = std::find_if(members.begin(), members.end(),
                         [&](const TreeMember& m) { return m.key == key; });
  if (at == members.end()) return false;
  members.erase(at);
  return true;
}

}  // namespace

std::string DeclaredIndex::Describe() const {
  std::string text;
  for (size_t i = 0; i < parent.size(); ++i) {
    if (i > 0) text += '/';
    text += parent[i] ? *parent[i] : "*";
  }
  return text + " by " + orderBy.ToString();
}

TreeStore::TreeStore(Options options, std::unique_ptr<SqliteConnection> db)
    : options_(std::move(options)), db_(std::move(db)) {}

TreeStore::~TreeStore() = default;

Result<std::unique_ptr<TreeStore>> TreeStore::Open(Options options) {
  const std::string path = options.filePath;
  {
    // Refuse a file that is not an SQLite database before SQLite touches it.
    std::ifstream file(path, std::ios::binary);
    if (file) {
      char header[16] = {};
      file.read(header, sizeof header);
      std::streamsize got = file.gcount();
      if (got > 0 && (got < 16 || std::memcmp(header, "SQLite format 3", 16) != 0)) {
        return Error{DamagedMessage(path, "it does not start like a database")};
      }
    }
  }
  Result<std::unique_ptr<SqliteConnection>> db = SqliteConnection::Open(path, true);
  if (!db) return db.error();
  auto store = std::make_unique<TreeStore>(std::move(options), std::move(db).value());
  SqliteConnection& connection = *store->db_;
  for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
    if (Status done = connection.Execute(sql); !done)
      return Error{DamagedMessage(path, done.message())};
  }
  if (Status done = connection.Execute(SCHEMA); !done)
    return Error{DamagedMessage(path, done.message())};
  if (store->options_.checkWholeFile) {
    Result<SqliteStatement> check = connection.Prepare("PRAGMA quick_check(1)");
    if (!check) return Error{DamagedMessage(path, check.message())};
    Result<bool> row = check->Step();
    if (!row || !*row || check->ColumnBytes(0) != "ok") {
      return Error{
          DamagedMessage(path, row && *row ? std::string(check->ColumnBytes(0)) : "unreadable")};
    }
  }
  if (Status prepared = store->Prepare(); !prepared)
    return Error{DamagedMessage(path, prepared.message())};
  if (Status indexed = store->SetUpIndexes(); !indexed) return indexed.error();
  return store;
}

Status TreeStore::Prepare() {
  statements_ = std::make_unique<Statements>();
  Statements& s = *statements_;
  struct Entry {
    SqliteStatement* statement;
    const char* sql;
  };
  const Entry entries[] = {
      {&s.begin, "BEGIN IMMEDIATE"},
      {&s.commit, "COMMIT"},
      {&s.rollback, "ROLLBACK"},
      {&s.getRow, "SELECT members FROM nodes WHERE path = ?1"},
      {&s.putRow, "INSERT OR REPLACE INTO nodes(path, members) VALUES(?1, ?2)"},
      {&s.deleteRow, "DELETE FROM nodes WHERE path = ?1"},
      {&s.deleteRange, "DELETE FROM nodes WHERE path >= ?1 AND path < ?2"},
      {&s.anyInRange, "SELECT 1 FROM nodes WHERE path >= ?1 AND path < ?2 LIMIT 1"},
      {&s.scanRange,
       "SELECT path, members FROM nodes WHERE path >= ?1 AND path < ?2 ORDER BY path"},
      {&s.indexInsert,
       "INSERT OR REPLACE INTO child_order(idx, parent, rank, key) VALUES(?1, ?2, ?3, ?4)"},
      {&s.indexDelete,
       "DELETE FROM child_order WHERE idx = ?1 AND parent = ?2 AND rank = ?3 AND key = ?4"},
      {&s.indexDeleteRange,
       "DELETE FROM child_order WHERE idx = ?1 AND parent >= ?2 AND parent < ?3"},
      {&s.indexAscending,
       "SELECT key FROM child_order WHERE idx = ?1 AND parent = ?2 AND rank >= ?3 AND rank <= ?4 "
       "ORDER BY rank, key LIMIT ?5"},
      {&s.indexDescending,
       "SELECT key FROM child_order WHERE idx = ?1 AND parent = ?2 AND rank >= ?3 AND rank <= ?4 "
       "ORDER BY rank DESC, key DESC LIMIT ?5"},
  };
  for (const Entry& entry : entries) {
    Result<SqliteStatement> prepared = db_->Prepare(entry.sql);
    if (!prepared) return prepared.error();
    *entry.statement = std::move(prepared).value();
  }
  return Ok();
}

// Gives each declared index its stored id, building the index rows of an index that is new to
// this file from the data already there.
Status TreeStore::SetUpIndexes() {
  Result<SqliteStatement> find =
      db_->Prepare("SELECT idx FROM declared_indexes WHERE description = ?1");
  Result<SqliteStatement> next =
      db_->Prepare("SELECT coalesce(max(idx), 0) + 1 FROM declared_indexes");
  Result<SqliteStatement> add =
      db_->Prepare("INSERT INTO declared_indexes(description, idx) VALUES(?1, ?2)");
  if (!find || !next || !add) return Error{DamagedMessage(options_.filePath, db_->LastError())};
  for (size_t i = 0; i < options_.indexes.size(); ++i) {
    const std::string declared = options_.indexes[i].Describe();
    find->BindText(1, declared);
    Result<bool> found = find->Step();
    if (!found) return found.error();
    if (*found) {
      indexIds_.push_back(find->ColumnInt(0));
      find->Reset();
      continue;
    }
    find->Reset();
    Result<bool> row = next->Step();
    if (!row) return row.error();
    int64_t id = next->ColumnInt(0);
    next->Reset();
    indexIds_.push_back(id);
    if (Status begun = statements_->begin.Run(); !begun) return begun;
    Status built = add->BindText(1, declared).Bind(2, id).Run();
    if (built) {
      // The literal part of the pattern, then every matching parent below it.
      std::vector<std::string> keys;
      for (const auto& segment : options_.indexes[i].parent) {
        if (!segment) break;
        keys.push_back(*segment);
      }
      BoardPath literal;
      for (const std::string& key : keys) literal = *literal.Child(key);
      Result<TreeValue> existing = ReadLocked(literal);
      if (!existing) {
        built = existing.error();
      } else {
        built = AddIndexRows(i, keys, *existing);
      }
    }
    if (!built) {
      (void)statements_->rollback.Run();
      return built;
    }
    if (Status committed = statements_->commit.Run(); !committed) return committed;
    Log::Info("Board index " + declared + " built.");
  }
  return Ok();
}

Result<std::vector<TreeMember>> TreeStore::GetRow(const std::string& encodedPath) {
  SqliteStatement& get = statements_->getRow;
  get.BindBlob(1, encodedPath);
  Result<bool> found = get.Step();
  if (!found) {
    get.Reset();
    return found.error();
  }
  Result<std::vector<TreeMember>> members =
      *found ? TreeCodec::DecodeMembers(get.ColumnBytes(0)) : std::vector<TreeMember>();
  get.Reset();
  return members;
}

Status TreeStore::PutRow(const std::string& encodedPath, const std::vector<TreeMember>& members) {
  if (members.empty()) return statements_->deleteRow.BindBlob(1, encodedPath).Run();
  return statements_->putRow.BindBlob(1, encodedPath)
      .BindBlob(2, TreeCodec::EncodeMembers(members))
      .Run();
}

Result<bool> TreeStore::AnyRowsUnder(const std::string& prefix) {
  SqliteStatement& any = statements_->anyInRange;
  any.BindBlob(1, prefix).BindBlob(2, TreeCodec::PrefixEnd(prefix));
  Result<bool> found = any.Step();
  any.Reset();
  return found;
}

Result<TreeValue> TreeStore::ReadRange(const std::string& prefix) {
  SqliteStatement& scan = statements_->scanRange;
  scan.BindBlob(1, prefix).BindBlob(2, TreeCodec::PrefixEnd(prefix));
  TreeValue root = TreeValue::Object();
  // Rows arrive in path order, which is depth first: keep the chain of open objects.
  std::vector<TreeValue*> open{&root};
  std::vector<std::string> openKeys;
  for (;;) {
    Result<bool> row = scan.Step();
    if (!row) return row.error();
    if (!*row) break;
    std::string_view path = scan.ColumnBytes(0);
    std::vector<std::string_view> keys = TreeCodec::DecodePath(path.substr(prefix.size()));
    size_t common = 0;
    while (common < openKeys.size() && common < keys.size() && openKeys[common] == keys[common]) {
      ++common;
    }
    openKeys.resize(common);
    open.resize(common + 1);
    for (size_t i = common; i < keys.size(); ++i) {
      std::vector<TreeMember>& members = open.back()->members();
      members.push_back(TreeMember{std::string(keys[i]), TreeValue::Object()});
      open.push_back(&members.back().value);
      openKeys.emplace_back(keys[i]);
    }
    Result<std::vector<TreeMember>> scalars = TreeCodec::DecodeMembers(scan.ColumnBytes(1));
    if (!scalars) {
      scan.Reset();
      return scalars.error();
    }
    if (IsLeafRow(*scalars)) {
      if (keys.empty()) {  // the node read is itself a scalar
        scan.Reset();
        return std::move((*scalars)[0].value);
      }
      *open.back() = std::move((*scalars)[0].value);
      continue;
    }
    std::vector<TreeMember>& members = open.back()->members();
    for (TreeMember& member : *scalars) members.push_back(std::move(member));
  }
  scan.Reset();
  if (root.members().empty()) return TreeValue();
  root.SortByKey();
  return root;
}

Result<TreeValue> TreeStore::ReadLocked(const BoardPath& path) {
  if (!path.IsRoot()) {
    Result<std::vector<TreeMember>> parentRow = GetRow(TreeCodec::EncodePath(path.Parent()));
    if (!parentRow) return parentRow.error();
    for (TreeMember& member : *parentRow) {
      if (member.key == path.LastKey()) return std::move(member.value);
    }
  }
  return ReadRange(TreeCodec::EncodePath(path));
}

Result<TreeValue> TreeStore::KindAt(const BoardPath& path) {
  if (!path.IsRoot()) {
    Result<std::vector<TreeMember>> parentRow = GetRow(TreeCodec::EncodePath(path.Parent()));
    if (!parentRow) return parentRow.error();
    for (TreeMember& member : *parentRow) {
      if (member.key == path.LastKey()) return std::move(member.value);
    }
  }
  const std::string encoded = TreeCodec::EncodePath(path);
  Result<std::vector<TreeMember>> own = GetRow(encoded);
  if (!own) return own.error();
  if (IsLeafRow(*own)) return std::move((*own)[0].value);
  if (!own->empty()) return TreeValue::Object();
  Result<bool> any = AnyRowsUnder(encoded);
  if (!any) return any.error();
  return *any ? TreeValue::Object() : TreeValue();
}

Result<TreeStore::IndexState> TreeStore::ChildIndexState(size_t index, const BoardPath& child) {
  Result<TreeValue> kind = KindAt(child);
  if (!kind) return kind.error();
  IndexState state;
  state.exists = !kind->IsNull();
  if (!state.exists) return state;
  if (kind->IsScalar()) {
    state.rank = TreeCodec::OrderKey(TreeValue());  // a scalar has no order-by child
    return state;
  }
  Result<BoardPath> orderPath = child.Child(options_.indexes[index].orderBy.ToString());
  if (!orderPath) {
    state.rank = TreeCodec::OrderKey(TreeValue());  // too deep to exist
    return state;
  }
  Result<TreeValue> orderValue = KindAt(*orderPath);
  if (!orderValue) return orderValue.error();
  state.rank = TreeCodec::OrderKey(*orderValue);
  return state;
}

std::optional<size_t> TreeStore::FindIndex(const BoardPath& parent,
                                           const std::string& orderBy) const {
  for (size_t i = 0; i < options_.indexes.size(); ++i) {
    const DeclaredIndex& declared = options_.indexes[i];
    if (declared.parent.size() == parent.depth() &&
        PrefixMatches(declared, parent, parent.depth()) && declared.orderBy.ToString() == orderBy) {
      return i;
    }
  }
  return std::nullopt;
}

Result<TreeValue> TreeStore::Read(const BoardPath& path, const QueryOptions& options) {
  std::lock_guard lock(mutex_);
  if (options.IsWholeNode()) return ReadLocked(path);
  return QueryLocked(path, options);
}

Result<TreeValue> TreeStore::QueryLocked(const BoardPath& path, const QueryOptions& options) {
  std::optional<BoardPath> orderBy;
  if (!options.orderByChild.empty()) {
    Result<BoardPath> parsed = BoardPath::Parse(options.orderByChild);
    if (!parsed) return parsed.error();
    orderBy = *parsed;
  } else if (options.startAt || options.endAt) {
    return Error{"Start-at and end-at need an order-by child."};
  }
  for (const auto* bound : {&options.startAt, &options.endAt}) {
    if (*bound && (*bound)->IsObject())
      return Error{"Query bounds must be numbers, texts or booleans."};
  }
  const std::string low = options.startAt ? TreeCodec::OrderKey(*options.startAt) : std::string();
  const std::string high = options.endAt ? TreeCodec::OrderKey(*options.endAt) : HIGHEST_RANK;
  const bool fromEnd = options.limitFrom == QueryOptions::LimitFrom::Last;

  std::optional<size_t> index = orderBy ? FindIndex(path, options.orderByChild) : std::nullopt;
  TreeValue result = TreeValue::Object();
  if (index) {
    SqliteStatement& select = fromEnd ? statements_->indexDescending : statements_->indexAscending;
    const std::string parent = TreeCodec::EncodePath(path);
    select.Bind(1, indexIds_[*index]).BindBlob(2, parent).BindBlob(3, low).BindBlob(4, high);
    select.Bind(5, options.limit == 0 ? -1 : static_cast<int64_t>(options.limit));
    std::vector<std::string> keys;
    for (;;) {
      Result<bool> row = select.Step();
      if (!row) return row.error();
      if (!*row) break;
      keys.emplace_back(select.ColumnBytes(0));
    }
    select.Reset();
    if (fromEnd) std::reverse(keys.begin(), keys.end());
    if (keys.empty()) return TreeValue();
    Result<std::vector<TreeMember>> scalars = GetRow(parent);
    if (!scalars) return scalars.error();
    for (std::string& key : keys) {
      TreeValue child;
      auto scalar = std::find_if(scalars->begin(), scalars->end(),
                                 [&](const TreeMember& m) { return m.key == key; });
      if (scalar != scalars->end()) {
        child = scalar->value;
      } else {
        Result<TreeValue> subtree = ReadRange(parent + key + '\x01');
        if (!subtree) return subtree.error();
        child = std::move(subtree).value();
      }
      result.Add(std::move(key), std::move(child));
    }
    return result.members().empty() ? TreeValue() : result;
  }

  if (orderBy) {
    std::string note = path.ToString() + " by " + options.orderByChild;
    if (unindexedLogged_.insert(note).second && unindexedLogged_.size() < 1000) {
      Log::Warning("Board query of \"" + path.ToString() + "\" ordered by \"" +
                   options.orderByChild +
                   "\" has no index and reads every child; declare an index in the rules file.");
    }
  }
  Result<TreeValue> whole = ReadLocked(path);
  if (!whole) return whole.error();
  if (!whole->IsObject()) return TreeValue();
  struct Ranked {
    std::string rank;
    TreeMember* member;
  };
  std::vector<Ranked> ranked;
  for (TreeMember& member : whole->members()) {
    std::string rank = orderBy ? RankOf(member.value, *orderBy) : std::string();
    if (orderBy && (rank < low || rank > high)) continue;
    ranked.push_back({std::move(rank), &member});
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; });
  size_t begin = 0, end = ranked.size();
  if (options.limit != 0 && options.limit < ranked.size()) {
    if (fromEnd) {
      begin = end - options.limit;
    } else {
      end = options.limit;
    }
  }
  for (size_t i = begin; i < end; ++i) {
    result.Add(std::move(ranked[i].member->key), std::move(ranked[i].member->value));
  }
  return result.members().empty() ? TreeValue() : result;
}

Status TreeStore::IndexInsert(size_t index, const std::string& parent, const std::string& rank,
                              const std::string& key) {
  return statements_->indexInsert.Bind(1, indexIds_[index])
      .BindBlob(2, parent)
      .BindBlob(3, rank)
      .BindBlob(4, key)
      .Run();
}

// Adds the index rows of every parent matching the index within value, which sits at keys.
Status TreeStore::AddIndexRows(size_t index, std::vector<std::string>& keys,
                               const TreeValue& value) {
  const DeclaredIndex& declared = options_.indexes[index];
  if (!value.IsObject()) return Ok();
  if (keys.size() == declared.parent.size()) {
    const std::string parent = TreeCodec::EncodePath(keys, keys.size());
    for (const TreeMember& member : value.members()) {
      if (Status added =
              IndexInsert(index, parent, RankOf(member.value, declared.orderBy), member.key);
          !added) {
        return added;
      }
    }
    return Ok();
  }
  const std::optional<std::string>& segment = declared.parent[keys.size()];
  for (const TreeMember& member : value.members()) {
    if (!SegmentMatches(segment, member.key)) continue;
    keys.push_back(member.key);
    Status added = AddIndexRows(index, keys, member.value);
    keys.pop_back();
    if (!added) return added;
  }
  return Ok();
}

Status TreeStore::InsertRows(std::string& encodedPath, const TreeValue& object) {
  std::vector<TreeMember> scalars;
  for (const TreeMember& member : object.members()) {
    if (member.value.IsScalar()) scalars.push_back(member);
  }
  if (scalars.size() > GROUPED_SCALARS) {
    for (const TreeMember& scalar : scalars) {
      std::string leaf = encodedPath + scalar.key + '\x01';
      if (Status put = PutRow(leaf, {TreeMember{"", scalar.value}}); !put) return put;
    }
  } else if (!scalars.empty()) {
    if (Status put = PutRow(encodedPath, scalars); !put) return put;
  }
  for (const TreeMember& member : object.members()) {
    if (!member.value.IsObject()) continue;
    size_t length = encodedPath.size();
    encodedPath += member.key;
    encodedPath += '\x01';
    Status inserted = InsertRows(encodedPath, member.value);
    encodedPath.resize(length);
    if (!inserted) return inserted;
  }
  return Ok();
}

// Replaces the value at path by value (null: removes it), keeping the indexes current.
Status TreeStore::WriteOne(const BoardPath& path, const TreeValue& value) {
  Statements& s = *statements_;
  const std::string encoded = TreeCodec::EncodePath(path);

  // Index rows of indexed children that hold the path: drop them now, put them back after.
  struct Touched {
    size_t index;
    BoardPath child;
  };
  std::vector<Touched> touched;
  for (size_t i = 0; i < options_.indexes.size(); ++i) {
    const size_t depth = options_.indexes[i].parent.size();
    if (path.depth() < depth + 1 || !PrefixMatches(options_.indexes[i], path, depth)) continue;
    BoardPath child = Prefix(path, depth + 1);
    Result<IndexState> before = ChildIndexState(i, child);
    if (!before) return before.error();
    if (before->exists) {
      Status dropped = s.indexDelete.Bind(1, indexIds_[i])
                           .BindBlob(2, TreeCodec::EncodePath(child.Parent()))
                           .BindBlob(3, before->rank)
                           .BindBlob(4, child.LastKey())
                           .Run();
      if (!dropped) return dropped;
    }
    touched.push_back({i, std::move(child)});
  }

  // The rows of the old value, and the old value's entry in its parent's row.
  if (Status cleared =
          s.deleteRange.BindBlob(1, encoded).BindBlob(2, TreeCodec::PrefixEnd(encoded)).Run();
      !cleared) {
    return cleared;
  }
  if (!path.IsRoot()) {
    const std::string parentEncoded = TreeCodec::EncodePath(path.Parent());
    Result<std::vector<TreeMember>> parentRow = GetRow(parentEncoded);
    if (!parentRow) return parentRow.error();
    bool changed = EraseKey(*parentRow, path.LastKey());
    if (!value.IsNull()) {
      // A scalar on the way down is replaced by the object that now holds the new value.
      for (size_t depth = 1; depth < path.depth(); ++depth) {
        BoardPath ancestor = Prefix(path, depth);
        const std::string holder = TreeCodec::EncodePath(ancestor.Parent());
        Result<std::vector<TreeMember>> holderRow = GetRow(holder);
        if (!holderRow) return holderRow.error();
        if (EraseKey(*holderRow, ancestor.LastKey())) {
          if (Status put = PutRow(holder, *holderRow); !put) return put;
        }
        const std::string own = TreeCodec::EncodePath(ancestor);
        Result<std::vector<TreeMember>> ownRow = GetRow(own);
        if (!ownRow) return ownRow.error();
        if (IsLeafRow(*ownRow)) {
          if (Status put = PutRow(own, {}); !put) return put;
        }
      }
      if (value.IsScalar()) {
        if (parentRow->size() < GROUPED_SCALARS && !IsLeafRow(*parentRow)) {
          InsertSorted(*parentRow, TreeMember{std::string(path.LastKey()), value});
          changed = true;
        } else {
          if (Status put = PutRow(encoded, {TreeMember{"", value}}); !put) return put;
        }
      }
    }
    if (changed) {
      if (Status put = PutRow(parentEncoded, *parentRow); !put) return put;
    }
  }
  if (value.IsObject()) {
    std::string rowPath = encoded;
    if (Status inserted = InsertRows(rowPath, value); !inserted) return inserted;
  }

  // Indexes whose parents lie at or below the path: their rows are rebuilt from the new value.
  for (size_t i = 0; i < options_.indexes.size(); ++i) {
    const DeclaredIndex& declared = options_.indexes[i];
    if (path.depth() > declared.parent.size() || !PrefixMatches(declared, path, path.depth()))
      continue;
    Status dropped = s.indexDeleteRange.Bind(1, indexIds_[i])
                         .BindBlob(2, encoded)
                         .BindBlob(3, TreeCodec::PrefixEnd(encoded))
                         .Run();
    if (!dropped) return dropped;
    std::vector<std::string> keys = path.keys();
    if (Status added = AddIndexRows(i, keys, value); !added) return added;
  }

  for (const Touched& t : touched) {
    IndexState after;
    if (t.child == path) {
      after.exists = !value.IsNull();
      after.rank = RankOf(value, options_.indexes[t.index].orderBy);
    } else {
      Result<IndexState> state = ChildIndexState(t.index, t.child);
      if (!state) return state.error();
      after = std::move(state).value();
    }
    if (after.exists) {
      Status added = IndexInsert(t.index, TreeCodec::EncodePath(t.child.Parent()), after.rank,
                                 std::string(t.child.LastKey()));
      if (!added) return added;
    }
  }
  return Ok();
}

std::vector<Status> TreeStore::Apply(std::vector<BoardWrite> writes, const Guard& guard) {
  // Check and parse every write before taking the lock: a bad one is refused alone.
  std::vector<Status> results(writes.size(), Ok());
  std::vector<TreeValue> values(writes.size());
  for (size_t i = 0; i < writes.size(); ++i) {
    BoardWrite& write = writes[i];
    const size_t depthLeft = BoardPath::MAX_DEPTH - write.path.depth();
    switch (write.kind) {
      case BoardWrite::Kind::Set:
        values[i] = std::move(write.value);
        results[i] = CheckValue(values[i], depthLeft);
        break;
      case BoardWrite::Kind::SetJson: {
        Result<TreeValue> parsed = JsonCodec::Parse(write.json, depthLeft);
        if (parsed) {
          values[i] = std::move(parsed).value();
          results[i] = CheckValue(values[i], depthLeft);
        } else {
          results[i] = parsed.error();
        }
        break;
      }
      case BoardWrite::Kind::Remove:
        break;
    }
    if (results[i] && write.path.IsRoot() && values[i].IsScalar()) {
      results[i] = Error{"The root of the board can only hold an object."};
    }
  }

  std::vector<BoardPath> changed;
  {
    std::lock_guard lock(mutex_);
    if (Status begun = statements_->begin.Run(); !begun) {
      for (Status& result : results) result = begun;
      return results;
    }
    CurrentReader current = [this](const BoardPath& path) { return ReadLocked(path); };
    Status failure = Ok();
    for (size_t i = 0; i < writes.size() && failure; ++i) {
      if (!results[i]) continue;
      if (guard) {
        results[i] = guard(writes[i].path, values[i], current);
        if (!results[i]) continue;
      }
      failure = WriteOne(writes[i].path, values[i]);
      if (failure) changed.push_back(writes[i].path);
    }
    if (failure) failure = statements_->commit.Run();
    if (!failure) {
      (void)statements_->rollback.Run();
      Log::Error("Board write failed and was undone: " + failure.message());
      for (Status& result : results) {
        if (result) result = failure;
      }
      return results;
    }
  }
  Notify(changed);
  return results;
}

Status TreeStore::Apply(BoardWrite write, const Guard& guard) {
  std::vector<BoardWrite> writes;
  writes.push_back(std::move(write));
  return std::move(Apply(std::move(writes), guard)[0]);
}

int TreeStore::Subscribe(BoardPath path, std::function<void(const TreeChange&)> listener) {
  std::lock_guard lock(listenersMutex_);
  int id = nextListenerId_++;
  listeners_[id] = {std::move(path),
                    std::make_shared<std::function<void(const TreeChange&)>>(std::move(listener))};
  return id;
}

void TreeStore::Unsubscribe(int id) {
  std::lock_guard delivery(deliveryMutex_);  // waits for a delivery running on another thread
  std::lock_guard lock(listenersMutex_);
  listeners_.erase(id);
}

void TreeStore::Notify(const std::vector<BoardPath>& paths) {
  if (paths.empty()) return;
  std::lock_guard delivery(deliveryMutex_);
  for (const BoardPath& path : paths) {
    std::vector<std::pair<int, std::shared_ptr<std::function<void(const TreeChange&)>>>> due;
    {
      std::lock_guard lock(listenersMutex_);
      for (const auto& [id, entry] : listeners_) {
        if (path.IsWithin(entry.first) || entry.first.IsWithin(path))
          due.emplace_back(id, entry.second);
      }
    }
    for (auto& [id, listener] : due) {
      {
        std::lock_guard lock(listenersMutex_);
        if (!listeners_.count(id)) continue;  // removed by an earlier listener
      }
      (*listener)(TreeChange{path});
    }
  }
}

}  // namespace gh
