#include "board/postgres/PostgresTreeEngine.h"

#include <poll.h>

#include <limits>
#include <utility>

#include <pqxx/pqxx>

#include "board/postgres/PostgresFailure.h"
#include "board/postgres/PostgresSchema.h"
#include "board/postgres/PostgresUrl.h"
#include "platform/board/ErrorCode.h"

namespace gh {
namespace {

constexpr const char* CHANNEL = "ghosthunt_board_changes";
// Held while the schema is brought up to date, so that processes starting together take turns.
constexpr int64_t UPGRADE_LOCK = 0x6768626f617264;  // "ghboard"

// Each step brings the schema from the version before it to its own number.
constexpr const char* UPGRADES[] = {
    // 1: nodes, index rows, declared indexes, the change log and its head.
    R"sql(
CREATE TABLE nodes(
  path bytea PRIMARY KEY,
  members bytea NOT NULL
);
CREATE TABLE child_order(
  idx integer NOT NULL,
  parent bytea NOT NULL,
  rank bytea NOT NULL,
  key bytea NOT NULL,
  PRIMARY KEY(idx, parent, rank, key)
);
CREATE TABLE declared_indexes(
  description text PRIMARY KEY,
  idx integer NOT NULL UNIQUE
);
CREATE TABLE changes(
  position bigint PRIMARY KEY,
  path text NOT NULL
);
CREATE TABLE change_head(
  one_row boolean PRIMARY KEY DEFAULT true CHECK (one_row),
  position bigint NOT NULL
);
INSERT INTO change_head(position) VALUES (0);
)sql",
};

using ReadTransaction =
    pqxx::transaction<pqxx::isolation_level::repeatable_read, pqxx::readwrite_policy::read_only>;

// Receives the wake-up notifications; their payload is empty, the log holds the changes.
class ChangeReceiver : public pqxx::notification_receiver {
 public:
  explicit ChangeReceiver(pqxx::connection_base& connection)
      : pqxx::notification_receiver(connection, CHANNEL) {}
  void operator()(const std::string&, int) override {}
};

// paths as an array literal of text: each element quoted, its quotes and backslashes escaped.
std::string TextArray(const std::vector<std::string>& paths) {
  std::string literal = "{";
  for (const std::string& path : paths) {
    if (literal.size() > 1) literal += ',';
    literal += '"';
    for (char c : path) {
      if (c == '"' || c == '\\') literal += '\\';
      literal += c;
    }
    literal += '"';
  }
  literal += '}';
  return literal;
}

pqxx::binarystring Bytes(std::string_view bytes) {
  return pqxx::binarystring(bytes.data(), bytes.size());
}

std::string BytesOf(const pqxx::field& field) {
  return pqxx::binarystring(field).str();
}

void PrepareStatements(pqxx::connection& connection) {
  const std::pair<const char*, std::string> statements[] = {
      {"get_row", "SELECT members FROM nodes WHERE path = $1"},
      {"put_row",
       "INSERT INTO nodes(path, members) VALUES($1, $2) "
       "ON CONFLICT(path) DO UPDATE SET members = excluded.members"},
      {"delete_row", "DELETE FROM nodes WHERE path = $1"},
      {"delete_range", "DELETE FROM nodes WHERE path >= $1 AND path < $2"},
      {"any_in_range", "SELECT 1 FROM nodes WHERE path >= $1 AND path < $2 LIMIT 1"},
      {"scan_range",
       "SELECT path, members FROM nodes WHERE path >= $1 AND path < $2 ORDER BY path"},
      {"index_insert",
       "INSERT INTO child_order(idx, parent, rank, key) VALUES($1, $2, $3, $4) "
       "ON CONFLICT DO NOTHING"},
      {"index_delete",
       "DELETE FROM child_order WHERE idx = $1 AND parent = $2 AND rank = $3 AND key = $4"},
      {"index_delete_parents",
       "DELETE FROM child_order WHERE idx = $1 AND parent >= $2 AND parent < $3"},
      {"index_ascending",
       "SELECT key FROM child_order WHERE idx = $1 AND parent = $2 AND rank >= $3 AND rank <= $4 "
       "AND (rank, key) >= ($3, $6) AND (rank, key) <= ($4, $7) ORDER BY rank, key LIMIT $5"},
      {"index_descending",
       "SELECT key FROM child_order WHERE idx = $1 AND parent = $2 AND rank >= $3 AND rank <= $4 "
       "AND (rank, key) >= ($3, $6) AND (rank, key) <= ($4, $7) "
       "ORDER BY rank DESC, key DESC LIMIT $5"},
      {"find_index", "SELECT idx FROM declared_indexes WHERE description = $1"},
      {"add_index",
       "INSERT INTO declared_indexes(description, idx) "
       "SELECT $1, coalesce(max(idx), 0) + 1 FROM declared_indexes RETURNING idx"},
      {"lock_head", "SELECT position FROM change_head FOR UPDATE"},
      // The paths $2 take the positions after $1, the head moves past them, and the listeners
      // are woken at commit: one round trip for the whole log entry of a write.
      {"log_changes",
       "WITH logged AS (INSERT INTO changes(position, path) "
       "SELECT $1::bigint + n, p FROM unnest($2::text[]) WITH ORDINALITY AS each(p, n)), "
       "head AS (UPDATE change_head SET position = $1::bigint + cardinality($2::text[])) "
       "SELECT pg_notify('" + std::string(CHANNEL) + "', '')"},
      {"trim_changes", "DELETE FROM changes WHERE position <= $1"},
      {"last_position", "SELECT position FROM change_head"},
      {"first_position",
       "SELECT coalesce(min(position), (SELECT position + 1 FROM change_head)) FROM changes"},
      {"changes_after",
       "SELECT position, path FROM changes WHERE position > $1 ORDER BY position LIMIT $2"},
  };
  for (const auto& [name, sql] : statements) connection.prepare(name, sql);
}

}  // namespace

struct PostgresTreeEngine::Session {
  std::unique_ptr<pqxx::connection> connection;
  std::unique_ptr<ChangeReceiver> receiver;
  std::unique_ptr<pqxx::transaction_base> transaction;
  // A transaction was begun and not yet ended. When it is set and `transaction` is not, the
  // transaction went with its connection: the database undid it, and no later statement may
  // run outside it (it would be kept on its own, on a new connection).
  bool begun = false;
  int64_t head = 0;  // the log's head position, read when the write transaction began

  void Drop() {
    transaction.reset();
    receiver.reset();
    connection.reset();
  }
};

namespace {

using Session = PostgresTreeEngine::Session;

Error Failed(const std::string& url, const std::exception& failure,
             const std::string& suffix = {}) {
  return PostgresError("PostgreSQL database", url, failure, suffix);
}

Error TransactionLost(const std::string& url) {
  return Error{"PostgreSQL database " + PostgresUrl::Redacted(url) +
                   ": the connection went away during the transaction, which was not kept",
               ErrorCode::Unavailable};
}

Status Connect(const std::string& url, Session& session) {
  session.Drop();
  try {
    session.connection = std::make_unique<pqxx::connection>(url);
    PrepareStatements(*session.connection);
    return Ok();
  } catch (const std::exception& failure) {
    session.Drop();
    return Failed(url, failure);
  }
}

// Runs work on the transaction in progress, or on a statement of its own when there is none
// (connecting first when needed), turning every database exception into an Error. A lost
// connection is dropped, to be opened again by the next call.
template <class T, class Work>
Result<T> Run(const std::string& url, Session& session, Work&& work) {
  if (session.begun && !session.transaction) return TransactionLost(url);
  try {
    if (session.transaction) return work(*session.transaction);
    if (!session.connection || !IdleConnectionUsable(*session.connection)) {
      if (Status connected = Connect(url, session); !connected) return connected.error();
    }
    pqxx::nontransaction single(*session.connection);
    return work(single);
  } catch (const pqxx::broken_connection& failure) {
    session.Drop();
    return Failed(url, failure);
  } catch (const std::exception& failure) {
    return Failed(url, failure);
  }
}

template <class Work>
Status RunStatus(const std::string& url, Session& session, Work&& work) {
  return Run<Done>(url, session, [&](pqxx::transaction_base& t) {
    work(t);
    return Done{};
  });
}

Status Upgrade(const std::string& url, Session& session) {
  try {
    const PostgresSchema schema{UPGRADE_LOCK, "board_schema", UPGRADES};
    return schema.Upgrade(*session.connection,
                          "The board's PostgreSQL database " + PostgresUrl::Redacted(url));
  } catch (const std::exception& failure) {
    return Failed(url, failure);
  }
}

}  // namespace

PostgresTreeEngine::PostgresTreeEngine(std::string url, std::unique_ptr<Session> session)
    : url_(std::move(url)), session_(std::move(session)) {}

PostgresTreeEngine::~PostgresTreeEngine() {
  try {
    session_->Drop();
  } catch (const std::exception&) {
    // Closing a connection that is already gone: nothing to do.
  }
}

Result<std::unique_ptr<PostgresTreeEngine>> PostgresTreeEngine::Open(const std::string& url) {
  auto session = std::make_unique<Session>();
  if (Status connected = Connect(url, *session); !connected) return connected.error();
  if (Status upgraded = Upgrade(url, *session); !upgraded) return upgraded.error();
  return std::make_unique<PostgresTreeEngine>(url, std::move(session));
}

Result<std::unique_ptr<TreeEngine>> PostgresTreeEngine::OpenAnother() {
  auto session = std::make_unique<Session>();
  if (Status connected = Connect(url_, *session); !connected) return connected.error();
  return std::unique_ptr<TreeEngine>(
      std::make_unique<PostgresTreeEngine>(url_, std::move(session)));
}

std::string PostgresTreeEngine::Describe() const {
  return "PostgreSQL database " + PostgresUrl::Redacted(url_);
}

Status PostgresTreeEngine::Begin(Access access) {
  Session& s = *session_;
  s.transaction.reset();
  s.begun = false;
  if (!s.connection || !s.connection->is_open()) {
    if (Status connected = Connect(url_, s); !connected) return connected;
  }
  try {
    if (access == Access::Read) {
      s.transaction = std::make_unique<ReadTransaction>(*s.connection);
      s.begun = true;
      return Ok();
    }
    s.transaction = std::make_unique<pqxx::work>(*s.connection);
    s.head = s.transaction->exec_prepared1("lock_head")[0].as<int64_t>();
    s.begun = true;
    return Ok();
  } catch (const pqxx::broken_connection& failure) {
    s.Drop();
    return Failed(url_, failure);
  } catch (const std::exception& failure) {
    s.transaction.reset();
    return Failed(url_, failure);
  }
}

Status PostgresTreeEngine::Commit() {
  Session& s = *session_;
  const bool begun = std::exchange(s.begun, false);
  if (!s.transaction) {
    if (begun) return TransactionLost(url_);
    return Error{"No transaction to commit.", ErrorCode::Internal};
  }
  try {
    s.transaction->commit();
    s.transaction.reset();
    return Ok();
  } catch (const pqxx::in_doubt_error& failure) {
    s.Drop();
    return Failed(url_, failure, " (the write may or may not have been kept)");
  } catch (const pqxx::broken_connection& failure) {
    s.Drop();
    return Failed(url_, failure, " (the write may or may not have been kept)");
  } catch (const std::exception& failure) {
    s.transaction.reset();
    return Failed(url_, failure);
  }
}

void PostgresTreeEngine::Rollback() {
  Session& s = *session_;
  s.begun = false;
  try {
    if (s.transaction) s.transaction->abort();
    s.transaction.reset();
  } catch (const std::exception&) {
    s.Drop();  // the connection went away; the database undoes the transaction itself
  }
}

Result<std::string> PostgresTreeEngine::GetRow(std::string_view path) {
  return Run<std::string>(url_, *session_, [&](pqxx::transaction_base& t) {
    pqxx::result row = t.exec_prepared("get_row", Bytes(path));
    return row.empty() ? std::string() : BytesOf(row[0][0]);
  });
}

Status PostgresTreeEngine::PutRow(std::string_view path, std::string_view members) {
  return RunStatus(url_, *session_, [&](pqxx::transaction_base& t) {
    t.exec_prepared("put_row", Bytes(path), Bytes(members));
  });
}

Status PostgresTreeEngine::DeleteRow(std::string_view path) {
  return RunStatus(url_, *session_,
                   [&](pqxx::transaction_base& t) { t.exec_prepared("delete_row", Bytes(path)); });
}

Status PostgresTreeEngine::DeleteRange(std::string_view from, std::string_view to) {
  return RunStatus(url_, *session_, [&](pqxx::transaction_base& t) {
    t.exec_prepared("delete_range", Bytes(from), Bytes(to));
  });
}

Result<bool> PostgresTreeEngine::AnyInRange(std::string_view from, std::string_view to) {
  return Run<bool>(url_, *session_, [&](pqxx::transaction_base& t) {
    return !t.exec_prepared("any_in_range", Bytes(from), Bytes(to)).empty();
  });
}

Status PostgresTreeEngine::ScanRange(std::string_view from, std::string_view to,
                                     const RowVisitor& visit) {
  Result<pqxx::result> rows = Run<pqxx::result>(url_, *session_, [&](pqxx::transaction_base& t) {
    return t.exec_prepared("scan_range", Bytes(from), Bytes(to));
  });
  if (!rows) return rows.error();
  try {
    for (const pqxx::row& row : *rows) {
      if (Status visited = visit(BytesOf(row[0]), BytesOf(row[1])); !visited) return visited;
    }
    return Ok();
  } catch (const std::exception& failure) {
    return Failed(url_, failure);
  }
}

Status PostgresTreeEngine::IndexInsert(int64_t index, std::string_view parent,
                                       std::string_view rank, std::string_view key) {
  return RunStatus(url_, *session_, [&](pqxx::transaction_base& t) {
    t.exec_prepared("index_insert", index, Bytes(parent), Bytes(rank), Bytes(key));
  });
}

Status PostgresTreeEngine::IndexDelete(int64_t index, std::string_view parent,
                                       std::string_view rank, std::string_view key) {
  return RunStatus(url_, *session_, [&](pqxx::transaction_base& t) {
    t.exec_prepared("index_delete", index, Bytes(parent), Bytes(rank), Bytes(key));
  });
}

Status PostgresTreeEngine::IndexDeleteParents(int64_t index, std::string_view from,
                                              std::string_view to) {
  return RunStatus(url_, *session_, [&](pqxx::transaction_base& t) {
    t.exec_prepared("index_delete_parents", index, Bytes(from), Bytes(to));
  });
}

Result<std::vector<std::string>> PostgresTreeEngine::IndexKeys(int64_t index,
                                                               std::string_view parent,
                                                               std::string_view low,
                                                               std::string_view lowKey,
                                                               std::string_view high,
                                                               std::string_view highKey,
                                                               size_t limit, bool descending) {
  return Run<std::vector<std::string>>(url_, *session_, [&](pqxx::transaction_base& t) {
    const int64_t most =
        limit == 0 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(limit);
    pqxx::result rows = t.exec_prepared(descending ? "index_descending" : "index_ascending", index,
                                        Bytes(parent), Bytes(low), Bytes(high), most,
                                        Bytes(lowKey), Bytes(highKey));
    std::vector<std::string> keys;
    keys.reserve(rows.size());
    for (const pqxx::row& row : rows) keys.push_back(BytesOf(row[0]));
    return keys;
  });
}

Result<std::optional<int64_t>> PostgresTreeEngine::FindIndex(const std::string& description) {
  return Run<std::optional<int64_t>>(url_, *session_, [&](pqxx::transaction_base& t) {
    pqxx::result row = t.exec_prepared("find_index", description);
    std::optional<int64_t> id;
    if (!row.empty()) id = row[0][0].as<int64_t>();
    return id;
  });
}

Result<int64_t> PostgresTreeEngine::AddIndex(const std::string& description) {
  return Run<int64_t>(url_, *session_, [&](pqxx::transaction_base& t) {
    return t.exec_prepared1("add_index", description)[0].as<int64_t>();
  });
}

Result<int64_t> PostgresTreeEngine::AppendChanges(const std::vector<std::string>& paths) {
  Session& s = *session_;
  if (s.begun && !s.transaction) return TransactionLost(url_);
  if (!s.transaction) return Error{"Changes are logged inside a write."};
  const int64_t first = s.head + 1;
  Result<int64_t> logged = Run<int64_t>(url_, s, [&](pqxx::transaction_base& t) {
    const int64_t last = s.head + static_cast<int64_t>(paths.size());
    t.exec_prepared("log_changes", s.head, TextArray(paths));
    // Every 1024th position trims the log to the last CHANGES_KEPT.
    if (const int64_t trimAt = last - last % 1024; trimAt >= first)
      t.exec_prepared("trim_changes", trimAt - CHANGES_KEPT);
    return last;
  });
  if (!logged) return logged.error();
  s.head = *logged;
  return first;
}

Result<int64_t> PostgresTreeEngine::LastPosition() {
  return Run<int64_t>(url_, *session_, [&](pqxx::transaction_base& t) {
    return t.exec_prepared1("last_position")[0].as<int64_t>();
  });
}

Result<int64_t> PostgresTreeEngine::FirstKeptPosition() {
  return Run<int64_t>(url_, *session_, [&](pqxx::transaction_base& t) {
    return t.exec_prepared1("first_position")[0].as<int64_t>();
  });
}

Result<std::vector<LoggedChange>> PostgresTreeEngine::ChangesAfter(int64_t position, size_t limit) {
  return Run<std::vector<LoggedChange>>(url_, *session_, [&](pqxx::transaction_base& t) {
    pqxx::result rows = t.exec_prepared("changes_after", position, static_cast<int64_t>(limit));
    std::vector<LoggedChange> changes;
    changes.reserve(rows.size());
    for (const pqxx::row& row : rows) {
      changes.push_back(LoggedChange{row[0].as<int64_t>(), row[1].as<std::string>()});
    }
    return changes;
  });
}

Status PostgresTreeEngine::WaitForChanges(int wakeFd, int timeoutMs) {
  Session& s = *session_;
  try {
    if (!s.connection || !s.connection->is_open()) {
      if (Status connected = Connect(url_, s); !connected) {
        pollfd wake{wakeFd, POLLIN, 0};
        (void)poll(&wake, 1, timeoutMs);  // wait before trying again
        return connected;
      }
    }
    if (!s.receiver) {
      // Newly listening: changes committed before the LISTEN took effect sent no wake-up to
      // this connection, so the caller reads the log once more before waiting.
      s.receiver = std::make_unique<ChangeReceiver>(*s.connection);
      return Ok();
    }
    if (s.connection->get_notifs() > 0) return Ok();
    pollfd waits[2] = {{s.connection->sock(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    (void)poll(waits, 2, timeoutMs);
    (void)s.connection->get_notifs();
    return Ok();
  } catch (const std::exception& failure) {
    s.Drop();
    return Failed(url_, failure);
  }
}

}  // namespace gh
