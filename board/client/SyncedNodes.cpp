/*
 * Joins event streams, the local cache and the queue of pending writes into readable copies of
 * nodes. A first Keep takes a copy into the cache, lays the queued writes on it and opens a
 * stream, whose events reach the cache through OnEvent. Read asks the cache first and, for a
 * query, falls back to the kept children. mutex_ guards the map of holders and streams, while
 * events and reads go to the cache without it.
 */
#include "board/client/SyncedNodes.h"

#include "board/client/ServerAnswer.h"
#include "platform/core/Json.h"

namespace gh {

SyncedNodes::SyncedNodes(ClientStore& store, HttpClient::Options server, long silenceSeconds,
                         Hooks hooks)
    : store_(store),
      server_(std::move(server)),
      silenceSeconds_(silenceSeconds),
      hooks_(std::move(hooks)),
      cache_(&store) {}

void SyncedNodes::Keep(const BoardPath& path, bool on) {
  // Declared before the lock because locals are destroyed in reverse order, so the mutex is
  // released first.
  std::unique_ptr<EventStreamClient> stopped;  // ends outside the lock
  MutexLock lock(mutex_);
  Synced& synced = synced_[path.ToString()];
  if (on) {
    // The cache counts every holder too, but only the first goes on to open a stream. The copy has
    // to be in the cache before ReapplyOutbox lays the queued writes on it.
    cache_.Keep(path);
    if (++synced.holders > 1) return;
    ReapplyOutbox(path);  // a copy stored by an earlier run lacks the writes still queued
    EventStreamClient::Callbacks callbacks;
    callbacks.token = hooks_.token;
    callbacks.refresh = hooks_.refresh;
    callbacks.onEvent = [this, path](const StreamEvent& event) { OnEvent(path, event); };
    callbacks.onReach = hooks_.onReach;
    synced.stream = std::make_unique<EventStreamClient>(
        server_, ServerAnswer::NodeTarget(path) + "?stream=1", silenceSeconds_,
        std::move(callbacks));
  } else if (synced.holders > 0) {
    cache_.Drop(path);
    if (--synced.holders == 0) {
      stopped = std::move(synced.stream);
      synced_.erase(path.ToString());
    }
  }
}

void SyncedNodes::ReconnectAll() {
  MutexLock lock(mutex_);
  for (auto& [path, synced] : synced_)
    if (synced.stream) synced.stream->Reconnect();
}

void SyncedNodes::StopAll() {
  MutexLock lock(mutex_);
  synced_.clear();
}

void SyncedNodes::OnEvent(const BoardPath& root, const StreamEvent& event) {
  if (event.type != "set" && event.type != "remove") return;
  Result<Json> data = Json::Parse(event.data);
  const Json* relative = data && data->isObject() ? data->Find("path") : nullptr;
  if (!relative || !relative->isString()) return;
  Result<BoardPath> path = BoardPath::Parse(relative->asString());
  if (!path) return;
  TreeValue value;
  if (event.type == "set") {
    const Json* json = data->Find("value");
    if (!json) return;
    Result<TreeValue> parsed = ServerAnswer::ParseValue(json->Dump());
    if (!parsed) return;
    value = std::move(parsed).value();
  }
  cache_.Apply(root, *path, std::move(value));
  // This must follow Apply, which would otherwise overwrite the queued writes with the server's
  // value.
  if (path->IsRoot()) ReapplyOutbox(root);
}

std::optional<TreeValue> SyncedNodes::Read(const BoardPath& path,
                                           const QueryOptions& options) const {
  if (std::optional<TreeValue> value = cache_.Read(path, options)) return value;
  if (options.IsWholeNode()) return std::nullopt;
  std::vector<std::pair<BoardPath, TreeValue>> local;
  if (Result<std::vector<ClientStore::Entry>> entries = store_.Pending(0, 1 << 20)) {
    for (const ClientStore::Entry& entry : *entries) {
      if (entry.kind == ClientStore::Entry::Kind::SignOut) continue;
      Result<BoardPath> at = BoardPath::Parse(entry.path);
      // Only writes strictly below path count: for a query of a/b, a write at a/b/c is taken,
      // while a/b, a and a/c are passed over.
      if (!at || at->depth() <= path.depth() || !at->IsWithin(path)) continue;
      Result<TreeValue> value = entry.kind == ClientStore::Entry::Kind::Set
                                    ? ServerAnswer::ParseValue(entry.json)
                                    : Result<TreeValue>(TreeValue());
      if (value) local.emplace_back(std::move(*at), std::move(value).value());
    }
  }
  return cache_.ReadKeptChildren(path, options, local);
}

void SyncedNodes::ReapplyOutbox(const BoardPath& root) {
  Result<std::vector<ClientStore::Entry>> entries = store_.Pending(0, 1 << 20);
  if (!entries) return;
  for (const ClientStore::Entry& entry : *entries) {
    if (entry.kind == ClientStore::Entry::Kind::SignOut) continue;
    Result<BoardPath> path = BoardPath::Parse(entry.path);
    // Both directions matter: for root a/b, a write at a/b/c changes part of the copy and a write
    // at a covers all of it, while a/c does not touch it.
    if (!path || !(path->IsWithin(root) || root.IsWithin(*path))) continue;
    Result<TreeValue> value = entry.kind == ClientStore::Entry::Kind::Set
                                  ? ServerAnswer::ParseValue(entry.json)
                                  : Result<TreeValue>(TreeValue());
    if (value) cache_.ApplyLocal(*path, *value);
  }
}

}  // namespace gh
