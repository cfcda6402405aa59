#include "tests/postgres/TestPostgres.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <pqxx/pqxx>
#include <thread>
#include <vector>

namespace gh::test {
namespace {

const std::string BIN = "/usr/lib/postgresql/15/bin/";
constexpr const char* USER = "nobody";

// Starts program with args as the unprivileged user when running as root, output to logPath.
// dieWithUs: the child is killed (immediate shutdown) if this process goes away.
pid_t Spawn(const std::vector<std::string>& args, const std::string& logPath, bool dieWithUs) {
  const passwd* user = getuid() == 0 ? getpwnam(USER) : nullptr;
  const pid_t parent = getpid();
  pid_t child = fork();
  if (child != 0) return child;
  if (user) {
    if (setgroups(0, nullptr) != 0 || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0)
      _exit(126);
  }
  if (dieWithUs) {
    prctl(PR_SET_PDEATHSIG, SIGQUIT);
    if (getppid() != parent) _exit(125);
  }
  int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (log >= 0) {
    dup2(log, 1);
    dup2(log, 2);
  }
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

std::string ReadFile(const std::string& path) {
  std::string text;
  if (FILE* file = fopen(path.c_str(), "r")) {
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    fclose(file);
  }
  return text;
}

}  // namespace

TestPostgres& TestPostgres::Get() {
  static TestPostgres server;
  EXPECT_TRUE(server.error_.empty()) << server.error_;
  return server;
}

TestPostgres::TestPostgres() {
  Start();
}

std::unique_ptr<TestPostgres> TestPostgres::StartOwn() {
  return std::unique_ptr<TestPostgres>(new TestPostgres());
}

bool TestPostgres::Stop(const std::string& mode) {
  if (server_ <= 0) return true;
  pid_t stop = Spawn({BIN + "pg_ctl", "stop", "-D", dir_ + "/data", "-m", mode, "-w", "-t", "20"},
                     dir_ + "/log", true);
  int status = 0;
  waitpid(stop, &status, 0);
  // pg_ctl waits for the postmaster's pid file to go; reap the process itself too.
  bool ended = false;
  for (int i = 0; i < 2000 && !ended; ++i) {
    ended = waitpid(server_, &status, WNOHANG) != 0;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    error_ = "PostgreSQL did not stop (-m " + mode + "):\n" + ReadFile(dir_ + "/log");
    return false;
  }
  server_ = -1;
  return true;
}

bool TestPostgres::StartAgain() {
  error_.clear();
  Launch();
  return error_.empty();
}

void TestPostgres::Start() {
  std::string pattern = (std::filesystem::temp_directory_path() / "gh-pg-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    error_ = "cannot make a folder for the test PostgreSQL";
    return;
  }
  dir_ = pattern;
  if (getuid() == 0) {
    const passwd* user = getpwnam(USER);
    if (!user) {
      error_ =
          std::string("the tests run as root and need the user ") + USER + " to run PostgreSQL";
      return;
    }
    if (chown(dir_.c_str(), user->pw_uid, user->pw_gid) != 0) {
      error_ = "cannot hand " + dir_ + " to " + USER;
      return;
    }
  }
  const std::string log = dir_ + "/log";
  pid_t init = Spawn({BIN + "initdb", "-D", dir_ + "/data", "-A", "trust", "-U", "gh", "-E", "UTF8",
                      "--locale=C", "--no-sync"},
                     log, true);
  int status = 0;
  waitpid(init, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error_ = "initdb failed:\n" + ReadFile(log);
    return;
  }
  Launch();
}

void TestPostgres::Launch() {
  const std::string log = dir_ + "/log";
  int status = 0;
  server_ = Spawn({BIN + "postgres", "-D", dir_ + "/data", "-k", dir_, "-c",
                   "listen_addresses=", "-c", "fsync=off", "-c", "full_page_writes=off", "-c",
                   "max_connections=300", "-c", "shared_buffers=64MB"},
                  log, true);
  baseUrl_ = "postgresql:///postgres?host=" + dir_ + "&user=gh";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    try {
      pqxx::connection probe(baseUrl_);
      return;
    } catch (const std::exception& failure) {
      if (std::chrono::steady_clock::now() > deadline || waitpid(server_, &status, WNOHANG) != 0) {
        error_ = std::string("the test PostgreSQL did not start: ") + failure.what() + "\n" +
                 ReadFile(log);
        baseUrl_.clear();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

std::string TestPostgres::FreshDatabase() {
  if (!error_.empty()) return "";
  std::lock_guard lock(mutex_);
  const std::string schema = "t" + std::to_string(getpid()) + "_" + std::to_string(++nextSchema_);
  try {
    pqxx::connection connection(baseUrl_);
    pqxx::nontransaction(connection).exec("CREATE SCHEMA " + schema);  // our own name
  } catch (const std::exception& failure) {
    ADD_FAILURE() << "cannot make schema " << schema << ": " << failure.what();
    return "";
  }
  return baseUrl_ + "&options=-csearch_path%3D" + schema;
}

TestPostgres::~TestPostgres() {
  if (server_ > 0) {
    kill(server_, SIGINT);  // fast shutdown: ends the sessions, stops at once
    int status;
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
      ended = waitpid(server_, &status, WNOHANG) != 0;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      kill(server_, SIGKILL);
      waitpid(server_, &status, 0);
    }
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

}  // namespace gh::test
