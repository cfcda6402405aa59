// ClientStore: what the remote client keeps on disk, in one SQLite file of the app's data folder
// (owner read/write only): the outbox of writes not yet confirmed by the server, in the order
// issued, and the session each of them was issued under, plus which session is the current one,
// and the last copy of each node kept synced (SyncedCache), for reading while out of reach.
//
// An outbox entry is durable once Append returns (WAL journal: it survives the app being
// killed), and leaves only through Remove, after the server has answered it.
// A session stays stored while it is current or while outbox entries still need it.
// All functions may be called from any thread (calls are serialized).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board/SqliteConnection.h"
#include "platform/board/BoardUser.h"
#include "platform/core/Result.h"
#include "platform/core/ThreadSafety.h"

namespace gh {

class ClientStore {
 public:
  struct Session {
    BoardUser user;
    std::string accessToken;
    std::string refreshToken;
  };
  struct Entry {
    int64_t id = 0;
    std::string userId;  // the session it is sent with; empty: signed out
    enum class Kind { Set, Remove, SignOut } kind = Kind::Set;
    std::string path;
    std::string json;  // Set: the value; SignOut: the refresh token to end
  };

  // Opens or creates dataDir/remote-board.db. Fails with the path when it cannot be used; a
  // damaged file is reported, never replaced.
  static Result<std::unique_ptr<ClientStore>> Open(const std::string& dataDir);

  Result<int64_t> Append(const Entry& entry);
  Status Remove(int64_t id);
  // The oldest entries, at most limit, with id above after.
  Result<std::vector<Entry>> Pending(int64_t after, size_t limit);
  Result<size_t> PendingCount();

  Status SaveSession(const Session& session);
  Result<std::optional<Session>> LoadSession(const std::string& userId);
  Status SetCurrentUser(const std::string& userId);  // empty: nobody
  Result<std::string> CurrentUser();
  // Forgets sessions that are neither current nor needed by an entry.
  Status ForgetUnusedSessions();

  // The kept copy of a synced node: its value as JSON text, replacing the one stored before.
  Status SaveCopy(const std::string& path, const std::string& json);
  // The copy stored for path, or none.
  Result<std::optional<std::string>> LoadCopy(const std::string& path);
  // The copies stored below parent ("" for the root), as (path, JSON text), in path order.
  Result<std::vector<std::pair<std::string, std::string>>> LoadCopiesBelow(const std::string& parent);

  ClientStore(std::unique_ptr<SqliteConnection> db) : db_(std::move(db)) {}

 private:
  Mutex mutex_;
  const std::unique_ptr<SqliteConnection> db_ GH_PT_GUARDED_BY(mutex_);
};

}  // namespace gh
