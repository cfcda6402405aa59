// SyncedNodes: the nodes the app keeps synced. Each kept node has an event stream from the
// server (one per node, however many holders keep it) that feeds its local copy (SyncedCache),
// so that reading it works while the server is out of reach. The server's whole value of a node
// does not hold the writes still in the outbox: they are laid on top of it again.
//
// The streams send the current session's access token, ask for a refresh when the server says
// it ended, and report whether the server answers (Hooks).
//
// Threads: every function may be called from any thread; the hooks are called on the streams'
// threads. StopAll() (and the destructor) ends every stream. The store must outlive this.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "board/client/ClientStore.h"
#include "board/client/EventStreamClient.h"
#include "board/client/HttpClient.h"
#include "board/client/SyncedCache.h"
#include "platform/board/BoardPath.h"
#include "platform/board/QueryOptions.h"
#include "platform/board/TreeValue.h"
#include "platform/core/ThreadSafety.h"

namespace gh {

class SyncedNodes {
 public:
  struct Hooks {
    std::function<std::string()> token;         // the access token to send, or empty
    std::function<void()> refresh;              // the server said the token ended
    std::function<void(bool reached)> onReach;  // as EventStreamClient's
  };

  SyncedNodes(ClientStore& store, HttpClient::Options server, long silenceSeconds, Hooks hooks);
  ~SyncedNodes() { StopAll(); }
  SyncedNodes(const SyncedNodes&) = delete;
  SyncedNodes& operator=(const SyncedNodes&) = delete;

  // Starts (on) or stops (off) keeping path; counted, as BoardDatabase::KeepInSync.
  void Keep(const BoardPath& path, bool on) GH_EXCLUDES(mutex_);
  // Every stream connects again (the signed-in user changed).
  void ReconnectAll() GH_EXCLUDES(mutex_);
  void StopAll() GH_EXCLUDES(mutex_);

  // The local copy's answer, when a kept node's copy holds path; for a query of a node that is
  // not kept, the answer over the kept copies of its children and this client's writes below
  // it still in the outbox (SyncedCache::ReadKeptChildren), when any child is kept.
  std::optional<TreeValue> Read(const BoardPath& path, const QueryOptions& options) const;
  // A write of this client, laid on the local copies at once.
  void ApplyLocal(const BoardPath& path, const TreeValue& value) { cache_.ApplyLocal(path, value); }

 private:
  struct Synced {
    int holders = 0;
    std::unique_ptr<EventStreamClient> stream;
  };
  void OnEvent(const BoardPath& root, const StreamEvent& event);
  void ReapplyOutbox(const BoardPath& root);

  ClientStore& store_;
  const HttpClient::Options server_;
  const long silenceSeconds_;
  const Hooks hooks_;
  SyncedCache cache_;
  Mutex mutex_;
  std::map<std::string, Synced> synced_ GH_GUARDED_BY(mutex_);
};

}  // namespace gh
