#include "board/TreeStore.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "board/JsonCodec.h"
#include "board/TreeCodec.h"
#include "platform/core/Log.h"
#include "platform/board/ErrorCode.h"

namespace gh {

namespace {

// An object keeps up to this many scalar children in its own row; further ones get a row each
// (member key "" = the row's node itself), so objects with many children (a user's list of
// stories) cost the same per write as small ones.
constexpr size_t GROUPED_SCALARS = 32;

// Changes read from the log at a time by the delivery thread.
constexpr size_t DELIVERY_BATCH = 1000;
// How often the delivery thread looks at the log when nothing wakes it.
constexpr int DELIVERY_POLL_MS = 1000;
// Reads of a batch's values that may fail in a row (other than with the database away) before
// the batch is delivered without them.
constexpr int VALUE_TRIES = 3;

// Checks and tidies a value handed to Set: keys valid, depth within bounds, no null children,
// numbers finite. Empty objects become null.
Status CheckValue(TreeValue& value, size_t depthLeft) {
  if (value.kind() == TreeValue::Kind::Real && !std::isfinite(value.AsNumber())) {
    return Error{"Numbers must be finite.", ErrorCode::Invalid};
  }
  if (!value.IsObject()) return Ok();
  if (depthLeft == 0) return Error{"The value is nested too deeply; paths have at most 31 keys.", ErrorCode::Invalid};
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
      return Error{"The key \"" + value.members()[i].key + "\" appears twice in one object.", ErrorCode::Invalid};
    }
  }
  return Ok();
}


bool SegmentMatches(const std::optional<std::string>& pattern, const std::string& key) {
  return !pattern || *pattern == key;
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

TreeStore::TreeStore(Options options, std::unique_ptr<TreeEngine> engine)
    : options_(std::move(options)),
      engine_(std::move(engine)),
      indexes_(std::make_shared<TreeIndexes>(options_.indexes)),
      query_(*engine_, *indexes_) {}

TreeStore::~TreeStore() {
  {
    MutexLock lock(listenersMutex_);
    stopping_ = true;
  }
  firstListener_.notify_all();
  if (delivery_.joinable()) {
    const uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
    delivery_.join();
  }
  if (wakeFd_ >= 0) close(wakeFd_);
}

Result<std::unique_ptr<TreeStore>> TreeStore::Open(std::unique_ptr<TreeEngine> engine,
                                                  Options options) {
  auto store = std::make_unique<TreeStore>(std::move(options), std::move(engine));
  {
    MutexLock lock(store->mutex_);
    if (Status indexed = store->SetUpIndexes(); !indexed) return indexed.error();
    if (Status started = store->StartDelivery(); !started) return started.error();
  }
  return store;
}

Result<std::unique_ptr<TreeReader>> TreeStore::OpenReader() {
  MutexLock lock(mutex_);
  Result<std::unique_ptr<TreeEngine>> engine = engine_->OpenAnother();
  if (!engine) return engine.error();
  return std::make_unique<TreeReader>(std::move(engine).value(), indexes_, sharedReads_);
}

// Gives each declared index its stored id, building the index rows of an index that is new to
// this database from the data already there.
Status TreeStore::SetUpIndexes() {
  std::vector<int64_t> ids;
  for (size_t i = 0; i < options_.indexes.size(); ++i) {
    const std::string declared = options_.indexes[i].Describe();
    if (Status begun = engine_->Begin(TreeEngine::Access::Write); !begun) return begun;
    Result<std::optional<int64_t>> found = engine_->FindIndex(declared);
    if (found && *found) {
      ids.push_back(**found);
      if (Status committed = engine_->Commit(); !committed) return committed;
      continue;
    }
    Status built = Ok();
    if (!found) {
      built = found.error();
    } else if (Result<int64_t> id = engine_->AddIndex(declared); !id) {
      built = id.error();
    } else {
      ids.push_back(*id);
      // The literal part of the pattern, then every matching parent below it.
      std::vector<std::string> keys;
      for (const auto& segment : options_.indexes[i].parent) {
        if (!segment) break;
        keys.push_back(*segment);
      }
      BoardPath literal;
      for (const std::string& key : keys) literal = *literal.Child(key);
      indexes_->SetIds(ids);  // the new index's rows are built with its id
      Result<TreeValue> existing = query_.Node(literal);
      built = existing ? AddIndexRows(i, keys, *existing) : Status(existing.error());
    }
    if (built) built = engine_->Commit();
    if (!built) {
      engine_->Rollback();
      return Error{"The board's index " + declared + " could not be set up in " +
                   engine_->Describe() + ": " + built.message()};
    }
    Log::Info("Board index " + declared + " built.");
  }
  indexes_->SetIds(std::move(ids));
  return Ok();
}

Status TreeStore::StartDelivery() {
  Result<int64_t> last = engine_->LastPosition();
  if (!last) return last.error();
  {
    MutexLock lock(deliveredMutex_);
    delivered_ = options_.deliverAfter ? std::min(*options_.deliverAfter, *last) : *last;
  }
  Result<std::unique_ptr<TreeEngine>> reader = engine_->OpenAnother();
  if (!reader) return reader.error();
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) return Error{"The board could not start its change delivery."};
  delivery_ = std::thread(&TreeStore::DeliverChanges, this, std::move(reader).value());
  return Ok();
}

void TreeStore::DeliverChanges(std::unique_ptr<TreeEngine> reader) {
  if (options_.deliverAfter) {
    MutexLock lock(listenersMutex_);
    while (!listened_ && !stopping_) lock.Wait(firstListener_);
  }
  int64_t after;
  {
    MutexLock lock(deliveredMutex_);
    after = delivered_;
  }
  bool failing = false;
  int valueFailures = 0;  // reads of the same batch's values that failed in a row
  while (!stopping_) {
    Status problem = Ok();
    Result<std::vector<LoggedChange>> changes = reader->ChangesAfter(after, DELIVERY_BATCH);
    std::vector<std::optional<BoardPath>> paths;
    std::vector<std::shared_ptr<const TreeValue>> values;
    if (!changes) {
      problem = changes.error();
    } else if (!changes->empty()) {
      for (const LoggedChange& logged : *changes) {
        Result<BoardPath> path = BoardPath::Parse(logged.path);
        paths.push_back(path ? std::optional<BoardPath>(std::move(path).value()) : std::nullopt);
      }
      Result<std::vector<std::shared_ptr<const TreeValue>>> read = ReadValues(*reader, paths);
      if (read) {
        values = std::move(read).value();
        valueFailures = 0;
      } else if (read.code() == ErrorCode::Unavailable || ++valueFailures < VALUE_TRIES) {
        problem = read.error();  // the same changes again, after a wait
      } else {
        Log::Error("Board change delivery could not read the values of changes " +
                   std::to_string(after + 1) + " to " + std::to_string(changes->back().position) +
                   " (" + read.message() + "); listeners read afresh.");
        values.assign(changes->size(), nullptr);
        valueFailures = 0;
      }
    }
    if (!problem) {
      if (!failing) {
        Log::Warning("Board change delivery cannot read the change log (" + problem.message() +
                     "); it keeps trying and goes on from change " + std::to_string(after) + ".");
      }
      failing = true;
    } else {
      if (failing) Log::Info("Board change delivery reads the change log again.");
      failing = false;
      if (!changes->empty() && changes->front().position > after + 1) {
        // Changes were trimmed from the log before they were delivered: say so, then go on.
        Result<int64_t> first = reader->FirstKeptPosition();
        if (first && *first > after + 1) {
          Log::Warning("Board change delivery fell behind the change log: changes " +
                       std::to_string(after + 1) + " to " + std::to_string(*first - 1) +
                       " were trimmed before they were delivered; listeners read afresh.");
          Notify(TreeChange{BoardPath(), *first - 1, true, nullptr});
        }
      }
      for (size_t i = 0; i < changes->size(); ++i) {
        if (stopping_) return;
        const LoggedChange& logged = (*changes)[i];
        if (paths[i]) Notify(TreeChange{std::move(*paths[i]), logged.position, false, values[i]});
        after = logged.position;
        {
          MutexLock lock(deliveredMutex_);
          delivered_ = after;
        }
        deliveredChanged_.notify_all();
      }
      if (changes->size() == DELIVERY_BATCH) continue;
    }
    (void)reader->WaitForChanges(wakeFd_, failing ? DELIVERY_POLL_MS / 4 : DELIVERY_POLL_MS);
    uint64_t count;
    (void)!read(wakeFd_, &count, sizeof count);
  }
}

Result<std::vector<std::shared_ptr<const TreeValue>>> TreeStore::ReadValues(
    TreeEngine& reader, const std::vector<std::optional<BoardPath>>& paths) {
  std::vector<std::shared_ptr<const TreeValue>> values(paths.size());
  {
    MutexLock lock(listenersMutex_);
    if (listeners_.empty()) return values;  // nobody to hand them to
  }
  // One view for the whole batch, taken after its changes committed; a path changed twice in
  // the batch is read once.
  if (Status begun = reader.Begin(TreeEngine::Access::Read); !begun) return begun.error();
  TreeQuery query(reader, *indexes_);
  std::map<std::string, std::shared_ptr<const TreeValue>> read;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!paths[i]) continue;
    auto [at, added] = read.try_emplace(paths[i]->ToString());
    if (added) {
      Result<TreeValue> value = query.Node(*paths[i]);
      if (!value) {
        reader.Rollback();
        return value.error();
      }
      at->second = std::make_shared<const TreeValue>(std::move(value).value());
    }
    values[i] = at->second;
  }
  if (Status ended = reader.Commit(); !ended) return ended.error();
  return values;
}

bool TreeStore::AwaitListeners(std::chrono::milliseconds timeout) {
  if (std::this_thread::get_id() == delivery_.get_id()) return false;
  Result<int64_t> last = LastPosition();
  if (!last) return false;
  const auto until = std::chrono::steady_clock::now() + timeout;
  MutexLock lock(deliveredMutex_);
  while (delivered_ < *last) {
    if (!lock.WaitUntil(deliveredChanged_, until)) return delivered_ >= *last;
  }
  return true;
}

Result<int64_t> TreeStore::LastPosition() {
  MutexLock lock(mutex_);
  return engine_->LastPosition();
}

Result<std::vector<TreeChange>> TreeStore::ChangesAfter(int64_t position, size_t limit) {
  MutexLock lock(mutex_);
  Result<int64_t> first = engine_->FirstKeptPosition();
  if (!first) return first.error();
  if (position + 1 < *first) return Error{LOG_TRIMMED, ErrorCode::NotFound};
  Result<std::vector<LoggedChange>> logged = engine_->ChangesAfter(position, limit);
  if (!logged) return logged.error();
  std::vector<TreeChange> changes;
  for (LoggedChange& change : *logged) {
    if (Result<BoardPath> path = BoardPath::Parse(change.path)) {
      changes.push_back(TreeChange{std::move(path).value(), change.position, false, nullptr});
    }
  }
  return changes;
}

Status TreeStore::PutRow(const std::string& encodedPath, const std::vector<TreeMember>& members) {
  Status put = members.empty() ? engine_->DeleteRow(encodedPath)
                               : engine_->PutRow(encodedPath, TreeCodec::EncodeMembers(members));
  if (put) {
    rows_.Keep(encodedPath, members);
  } else {
    rows_.Drop(encodedPath, encodedPath + '\0');  // not known any more
  }
  return put;
}

Result<bool> TreeStore::AnyRowsUnder(const std::string& prefix) {
  return engine_->AnyInRange(prefix, TreeCodec::PrefixEnd(prefix));
}

Result<TreeValue> TreeStore::KindAt(const BoardPath& path) {
  if (!path.IsRoot()) {
    Result<std::vector<TreeMember>> parentRow = query_.Row(TreeCodec::EncodePath(path.Parent()));
    if (!parentRow) return parentRow.error();
    for (TreeMember& member : *parentRow) {
      if (member.key == path.LastKey()) return std::move(member.value);
    }
  }
  const std::string encoded = TreeCodec::EncodePath(path);
  Result<std::vector<TreeMember>> own = query_.Row(encoded);
  if (!own) return own.error();
  if (TreeCodec::IsOwnValueRow(*own)) return std::move((*own)[0].value);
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
  Result<BoardPath> orderPath = child.Child(indexes_->declared()[index].orderBy.ToString());
  if (!orderPath) {
    state.rank = TreeCodec::OrderKey(TreeValue());  // too deep to exist
    return state;
  }
  Result<TreeValue> orderValue = KindAt(*orderPath);
  if (!orderValue) return orderValue.error();
  state.rank = TreeCodec::OrderKey(*orderValue);
  return state;
}

Result<TreeValue> TreeStore::ReadEach(const TreeReader::Body& body) {
  const TreeReader::Reads reads = [this](const BoardPath& path, const QueryOptions& options) {
    return Read(path, options);
  };
  return body(reads, ObjectChildrenReader());
}

Result<TreeValue> TreeStore::Read(const BoardPath& path, const QueryOptions& options) {
  MutexLock lock(mutex_);
  return query_.Read(path, options);
}

Status TreeStore::IndexInsert(size_t index, const std::string& parent, const std::string& rank,
                              const std::string& key) {
  return engine_->IndexInsert(indexes_->Id(index), parent, rank, key);
}

// Adds the index rows of every parent matching the index within value, which sits at keys.
Status TreeStore::AddIndexRows(size_t index, std::vector<std::string>& keys,
                               const TreeValue& value) {
  const DeclaredIndex& declared = indexes_->declared()[index];
  if (!value.IsObject()) return Ok();
  if (keys.size() == declared.parent.size()) {
    const std::string parent = TreeCodec::EncodePath(keys, keys.size());
    for (const TreeMember& member : value.members()) {
      if (Status added =
              IndexInsert(index, parent, TreeCodec::OrderKeyAt(member.value, declared.orderBy), member.key);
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
// Replaces the value at path by value (null: removes it), keeping the indexes current.
Status TreeStore::WriteOne(const BoardPath& path, const TreeValue& value) {
  std::vector<IndexedChild> holders;
  if (Status dropped = DropHolderIndexRows(path, holders); !dropped) return dropped;
  if (Status replaced = ReplaceRows(path, value); !replaced) return replaced;
  if (Status rebuilt = RebuildIndexesWithin(path, value); !rebuilt) return rebuilt;
  return RestoreHolderIndexRows(path, value, holders);
}

// The indexed children that hold path (path itself or an ancestor of it): their index rows are
// dropped now and put back by RestoreHolderIndexRows, with their rank after the write.
Status TreeStore::DropHolderIndexRows(const BoardPath& path, std::vector<IndexedChild>& holders) {
  const std::vector<DeclaredIndex>& declared = indexes_->declared();
  for (size_t i = 0; i < declared.size(); ++i) {
    const size_t depth = declared[i].parent.size();
    if (path.depth() < depth + 1 || !declared[i].PrefixMatches(path, depth)) continue;
    BoardPath child = Prefix(path, depth + 1);
    Result<IndexState> before = ChildIndexState(i, child);
    if (!before) return before.error();
    if (before->exists) {
      Status dropped = engine_->IndexDelete(indexes_->Id(i), TreeCodec::EncodePath(child.Parent()),
                                            before->rank, child.LastKey());
      if (!dropped) return dropped;
    }
    holders.push_back({i, std::move(child)});
  }
  return Ok();
}

// Removes the rows of the old value and the old value's entry in its parent's row, then stores
// the new value's rows.
Status TreeStore::ReplaceRows(const BoardPath& path, const TreeValue& value) {
  const std::string encoded = TreeCodec::EncodePath(path);
  const std::string end = TreeCodec::PrefixEnd(encoded);
  rows_.Drop(encoded, end);
  if (Status cleared = engine_->DeleteRange(encoded, end); !cleared) return cleared;
  rows_.Keep(encoded, {});  // its own row went with the rest
  if (!path.IsRoot()) {
    const std::string parentEncoded = TreeCodec::EncodePath(path.Parent());
    Result<std::vector<TreeMember>> parentRow = query_.Row(parentEncoded);
    if (!parentRow) return parentRow.error();
    bool changed = EraseKey(*parentRow, path.LastKey());
    if (!value.IsNull()) {
      if (Status made = ReplaceScalarsAbove(path); !made) return made;
      if (value.IsScalar()) {
        if (parentRow->size() < GROUPED_SCALARS && !TreeCodec::IsOwnValueRow(*parentRow)) {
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
  return Ok();
}

// A scalar on the way down to path is replaced by the object that now holds the new value.
Status TreeStore::ReplaceScalarsAbove(const BoardPath& path) {
  for (size_t depth = 1; depth < path.depth(); ++depth) {
    BoardPath ancestor = Prefix(path, depth);
    const std::string holder = TreeCodec::EncodePath(ancestor.Parent());
    Result<std::vector<TreeMember>> holderRow = query_.Row(holder);
    if (!holderRow) return holderRow.error();
    if (EraseKey(*holderRow, ancestor.LastKey())) {
      if (Status put = PutRow(holder, *holderRow); !put) return put;
    }
    const std::string own = TreeCodec::EncodePath(ancestor);
    Result<std::vector<TreeMember>> ownRow = query_.Row(own);
    if (!ownRow) return ownRow.error();
    if (TreeCodec::IsOwnValueRow(*ownRow)) {
      if (Status put = PutRow(own, {}); !put) return put;
    }
  }
  return Ok();
}

// Indexes whose parents lie at or below path: their rows are rebuilt from the new value.
Status TreeStore::RebuildIndexesWithin(const BoardPath& path, const TreeValue& value) {
  const std::string encoded = TreeCodec::EncodePath(path);
  const std::vector<DeclaredIndex>& declared = indexes_->declared();
  for (size_t i = 0; i < declared.size(); ++i) {
    if (path.depth() > declared[i].parent.size() || !declared[i].PrefixMatches(path, path.depth()))
      continue;
    Status dropped =
        engine_->IndexDeleteParents(indexes_->Id(i), encoded, TreeCodec::PrefixEnd(encoded));
    if (!dropped) return dropped;
    std::vector<std::string> keys = path.keys();
    if (Status added = AddIndexRows(i, keys, value); !added) return added;
  }
  return Ok();
}

// Puts back the index rows DropHolderIndexRows dropped, for the holders that still exist.
Status TreeStore::RestoreHolderIndexRows(const BoardPath& path, const TreeValue& value,
                                         const std::vector<IndexedChild>& holders) {
  for (const IndexedChild& holder : holders) {
    IndexState after;
    if (holder.child == path) {
      after.exists = !value.IsNull();
      after.rank = TreeCodec::OrderKeyAt(value, indexes_->declared()[holder.index].orderBy);
    } else {
      Result<IndexState> state = ChildIndexState(holder.index, holder.child);
      if (!state) return state.error();
      after = std::move(state).value();
    }
    if (after.exists) {
      Status added = IndexInsert(holder.index, TreeCodec::EncodePath(holder.child.Parent()),
                                 after.rank, std::string(holder.child.LastKey()));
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
      results[i] = Error{"The root of the board can only hold an object.", ErrorCode::Invalid};
    }
  }

  {
    MutexLock lock(mutex_);
    if (Status begun = engine_->Begin(TreeEngine::Access::Write); !begun) {
      Log::Error("Board write could not start: " + begun.message());
      for (Status& result : results) result = begun;
      return results;
    }
    // Rows read again by later writes of the call (their parents, mostly) come from here; the
    // cache ends with the transaction, committed or not.
    query_.UseRows(&rows_);
    struct EndRows {
      TreeStore& store;
      ~EndRows() GH_NO_THREAD_SAFETY_ANALYSIS {  // runs under mutex_, before the lock ends
        store.query_.UseRows(nullptr);
        store.rows_.Clear();
      }
    } endRows{*this};
    // Called by the guard only, inside this lock.
    CurrentReader current = [this](const BoardPath& path) GH_NO_THREAD_SAFETY_ANALYSIS {
      return query_.Node(path);
    };
    std::vector<std::string> changed;
    Status failure = Ok();
    for (size_t i = 0; i < writes.size() && failure; ++i) {
      if (!results[i]) continue;
      if (guard) {
        results[i] = guard(i, writes[i].path, values[i], current);
        // A guard that could not read (the database went away) leaves the transaction in doubt:
        // the whole write is undone and may be tried again. Its refusals stay its write's own.
        if (!results[i] && results[i].error().code == ErrorCode::Unavailable) failure = results[i];
        if (!results[i]) continue;
      }
      failure = WriteOne(writes[i].path, values[i]);
      if (failure) changed.push_back(writes[i].path.ToString());
    }
    if (failure && !changed.empty()) {
      if (Result<int64_t> logged = engine_->AppendChanges(changed); !logged)
        failure = logged.error();
    }
    if (failure) failure = engine_->Commit();
    if (!failure) {
      engine_->Rollback();
      Log::Error("Board write failed and was undone: " + failure.message());
      for (Status& result : results) {
        if (result) result = failure;
      }
      return results;
    }
  }
  const uint64_t one = 1;
  (void)!write(wakeFd_, &one, sizeof one);  // the delivery thread reads the new changes
  return results;
}

Status TreeStore::Apply(BoardWrite write, const Guard& guard) {
  std::vector<BoardWrite> writes;
  writes.push_back(std::move(write));
  return std::move(Apply(std::move(writes), guard)[0]);
}

int TreeStore::Subscribe(BoardPath path, std::function<void(const TreeChange&)> listener) {
  int id;
  {
    MutexLock lock(listenersMutex_);
    id = nextListenerId_++;
    listeners_[id] = {std::move(path),
                      std::make_shared<std::function<void(const TreeChange&)>>(std::move(listener))};
    listened_ = true;
  }
  firstListener_.notify_all();
  return id;
}

void TreeStore::Unsubscribe(int id) {
  std::lock_guard delivery(deliveryMutex_);  // waits for a delivery running on another thread
  MutexLock lock(listenersMutex_);
  listeners_.erase(id);
}

void TreeStore::Notify(const TreeChange& change) {
  std::lock_guard delivery(deliveryMutex_);
  std::vector<std::pair<int, std::shared_ptr<std::function<void(const TreeChange&)>>>> due;
  {
    MutexLock lock(listenersMutex_);
    for (const auto& [id, entry] : listeners_) {
      if (change.path.IsWithin(entry.first) || entry.first.IsWithin(change.path))
        due.emplace_back(id, entry.second);
    }
  }
  for (auto& [id, listener] : due) {
    {
      MutexLock lock(listenersMutex_);
      if (!listeners_.count(id)) continue;  // removed by an earlier listener
    }
    (*listener)(change);
  }
}

}  // namespace gh
