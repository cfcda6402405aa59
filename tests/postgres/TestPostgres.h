// TestPostgres: a throwaway PostgreSQL server for the tests, started on first use and stopped
// (its folder removed) when the test program ends, also when a test fails. It runs from a
// temporary folder, listens only on a unix socket in that folder (no TCP), and, when the tests
// run as root, as the unprivileged user "nobody" (PostgreSQL refuses to run as root). It dies
// with the test program if that is killed.
//
// Each FreshDatabase() is a schema of its own in one database, so tests do not see each other's
// tables; the URL selects it through the connection's search_path.
//
// Threads: Get and FreshDatabase may be called from any thread.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>

namespace gh::test {

class TestPostgres {
 public:
  // The server, started on the first call. A server that cannot start fails the calling test
  // (GoogleTest assertion) and gives an empty URL from then on.
  static TestPostgres& Get();
  // A server of the caller's own, for tests that stop and start it; check error().
  static std::unique_ptr<TestPostgres> StartOwn();

  // Stops the server as `pg_ctl stop -m MODE` does ("fast": ends sessions and shuts down
  // cleanly; "immediate": quits at once, like a crash, recovering at the next start) and
  // waits until it has ended. Returns false (and sets error()) when it did not.
  bool Stop(const std::string& mode);
  // Starts the stopped server again on the same data and waits until it takes connections.
  bool StartAgain();

  // A connection URL to an empty schema made for the caller.
  std::string FreshDatabase();
  // The URL of the database itself (its default schema).
  const std::string& baseUrl() const { return baseUrl_; }
  const std::string& error() const { return error_; }

  ~TestPostgres();

 private:
  TestPostgres();
  void Start();
  void Launch();

  std::string dir_;
  std::string baseUrl_;
  std::string error_;
  pid_t server_ = -1;
  std::mutex mutex_;
  int nextSchema_ = 0;
};

}  // namespace gh::test
