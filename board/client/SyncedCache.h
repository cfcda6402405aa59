// SyncedCache: local copies of the nodes the app keeps synced, fed by their event streams and by
// the client's own writes, so that reads can be answered while the server cannot be reached.
//
// A copy is usable once its stream delivered the node's whole value. Local writes are applied
// at once (they are on their way to the server through the outbox); the stream's events then
// bring the server's view, which wins. Reads are answered with the board's ordering rules
// (QueryOptions).
//
// With a ClientStore, each copy is also kept on disk (in the client's own file, the owner's
// alone), so that it answers reads after a restart before the server can be reached: a node kept
// again finds its stored copy usable at once, until its stream brings the whole value anew. A
// copy is stored when a stream event changes it, at most once per SAVE_INTERVAL (a change within
// it, and a local write, which the caller also keeps in its outbox, are stored with the next
// event, when the copy is dropped, or when the cache ends); a copy that cannot be stored or read
// back is logged and lives in memory only.
// All functions may be called from any thread.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/board/BoardPath.h"
#include "platform/board/QueryOptions.h"
#include "platform/board/TreeValue.h"
#include "platform/core/ThreadSafety.h"

namespace gh {

class ClientStore;

class SyncedCache {
 public:
  static constexpr std::chrono::seconds SAVE_INTERVAL{2};

  // store: where copies are kept across restarts (it must outlive the cache); null: in memory.
  explicit SyncedCache(ClientStore* store = nullptr) : store_(store) {}
  ~SyncedCache();  // stores the copies changed since they were last stored
  SyncedCache(const SyncedCache&) = delete;
  SyncedCache& operator=(const SyncedCache&) = delete;

  // Starts or stops keeping a copy of path (counted: two Keep calls need two Drop calls).
  void Keep(const BoardPath& path);
  void Drop(const BoardPath& path);

  // A stream event of the node kept at root: value replaces what is at root/relative (null
  // removes it). The first event with an empty relative path makes the copy usable.
  void Apply(const BoardPath& root, const BoardPath& relative, TreeValue value);
  // A write made by this client: applied to every usable copy it touches.
  void ApplyLocal(const BoardPath& path, const TreeValue& value);

  // The value at path shaped by options, when a usable copy holds path; none otherwise.
  std::optional<TreeValue> Read(const BoardPath& path, const QueryOptions& options) const;

  // A query of path answered from the usable copies kept of path's children (when path itself
  // is not kept, the app keeps only the children it shows) and, for children not kept now, the
  // copies stored of them earlier (the page shown before a restart), with local (this client's
  // writes still on their way, relative to the root) laid on top; none when no child of path is
  // kept or stored.
  std::optional<TreeValue> ReadKeptChildren(
      const BoardPath& path, const QueryOptions& options,
      const std::vector<std::pair<BoardPath, TreeValue>>& local) const;

  // Orders and cuts an object's children as the board does for a query.
  static TreeValue Query(const TreeValue& node, const QueryOptions& options);

 private:
  struct Copy {
    BoardPath path;
    int holders = 0;
    bool usable = false;
    TreeValue value;
    bool unsaved = false;  // changed since it was last stored
    std::chrono::steady_clock::time_point savedAt{};
  };
  // Stores the copy at path when it changed and (unless now) the interval has passed.
  void Save(const std::string& path, bool now) GH_EXCLUDES(mutex_, saveMutex_);
  void Load(Copy& copy) GH_REQUIRES(mutex_);

  ClientStore* const store_;
  Mutex saveMutex_ GH_ACQUIRED_BEFORE(mutex_);  // held across a save, so saves reach the file in order
  mutable Mutex mutex_;
  std::map<std::string, Copy> copies_ GH_GUARDED_BY(mutex_);
};

}  // namespace gh
