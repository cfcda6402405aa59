// ghosthunt-server under hostile load, on loopback, against the same run's baseline:
//   h. /healthz latency (one client, a request every 10 ms) while idle, and during a flood of
//      200 sign-ups at the real password cost (2 passes, 64 MiB) from 40 connections: with the
//      default hashing limits, with 4 hashing threads, with hashing as wide as the store pool
//      (15 threads, no queue), and with GH_BASELINE_SERVER=/path/to/another/ghosthunt-server
//      against that build (for one from before hashing had threads of its own);
//   w. other users' small writes (8 users on 8 connections, 10 a second each) alone, and while
//      one user rewrites 900 KB values on 4 connections as fast as it is answered: with the
//      default per-user write limits, and with them set out of reach.
// Each server runs on its own temporary folder, removed at the end. Usage: abuse_bench
// [seconds per phase, default 5] [phases, default "hw"]
#include <sys/resource.h>

#include <filesystem>
#include <memory>

#include "bench/server/LoadClient.h"
#include "platform/core/Log.h"

namespace gh {
namespace {

using namespace bench;

struct Server {
  Process process;
  std::string dir;
  // program: another build of the server to compare with (GH_BASELINE_SERVER), or empty.
  Server(const std::string& rules, std::vector<std::string> flags,
         const std::string& program = {}) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "gh-abuse-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::exit(1);
    dir = pattern;
    std::vector<std::string> args = {program.empty() ? GHOSTHUNT_SERVER_PATH : program,
                                     "--listen",
                                     "127.0.0.1:0",
                                     "--data",
                                     dir,
                                     "--threads",
                                     "2",
                                     "--auth-attempt-burst",
                                     "100000",
                                     "--auth-attempts-per-minute",
                                     "1000000"};
    if (!rules.empty()) {
      std::ofstream(dir + "/bench.rules") << rules;
      args.insert(args.end(), {"--rules", dir + "/bench.rules"});
    }
    args.insert(args.end(), flags.begin(), flags.end());
    process = Spawn(args, "listening on 127.0.0.1:", true, dir + "/server.log");
  }
  ~Server() {
    Stop(process);
    std::filesystem::remove_all(dir);
  }
};

struct Account {
  std::string uid, token;
};

Account SignUp(Connection& connection, const std::string& email) {
  std::string answer;
  connection.Request("POST", "/v1/auth/signup",
                     "{\"email\":\"" + email + "\",\"password\":\"bench-password\"}", "", &answer);
  return Account{Member(answer, "uid"), Member(answer, "token")};
}

void Print(const char* what, std::vector<double>& latencies) {
  size_t count = latencies.size();
  Percentiles p = PercentilesOf(latencies);
  std::printf("  %-58s p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms  (%zu)\n", what, p.p50, p.p99,
              p.max, count);
}

// /healthz every 10 ms until stop, or for `seconds` when no stop is given.
std::vector<double> HealthLatencies(uint16_t port, const std::atomic<bool>* stop, int seconds) {
  std::vector<double> latencies;
  Connection connection(port);
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (stop ? !*stop : Clock::now() < end) {
    auto start = Clock::now();
    if (connection.Request("GET", "/healthz", "", "") != 200) break;
    latencies.push_back(MsSince(start));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return latencies;
}

void HealthDuringSignUps(int seconds) {
  std::printf("/healthz during a flood of 200 sign-ups at the real password cost:\n");
  struct Case {
    const char* what;
    std::vector<std::string> flags;
    bool flood;
    std::string program;
  };
  std::vector<Case> cases = {
      {"idle (baseline)", {}, false, {}},
      {"flood, default hashing limits (2 threads + 8 waiting)", {}, true, {}},
      {"flood, 4 hashing threads + 8 waiting",
       {"--hash-threads", "4", "--hash-queue", "8"},
       true,
       {}},
      {"flood, hashing as wide as the store pool (15 threads)",
       {"--hash-threads", "15", "--hash-queue", "0"},
       true,
       {}},
  };
  if (const char* baseline = std::getenv("GH_BASELINE_SERVER"))
    cases.push_back({"flood, the server given in GH_BASELINE_SERVER", {}, true, baseline});
  for (const Case& c : cases) {
    Server server("", c.flags, c.program);
    if (!c.flood) {
      std::vector<double> latencies = HealthLatencies(server.process.port, nullptr, seconds);
      Print(c.what, latencies);
      continue;
    }
    std::atomic<bool> stop{false};
    std::atomic<int> made{0}, busy{0};
    std::vector<double> latencies;
    std::thread health([&] { latencies = HealthLatencies(server.process.port, &stop, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto began = Clock::now();
    std::vector<std::thread> flood;
    for (int t = 0; t < 40; ++t) {
      flood.emplace_back([&, t] {
        Connection connection(server.process.port);
        for (int i = 0; i < 5; ++i) {
          std::string email = "flood" + std::to_string(t * 5 + i) + "@example.com";
          int status = connection.Request(
              "POST", "/v1/auth/signup",
              "{\"email\":\"" + email + "\",\"password\":\"bench-password\"}", "");
          (status == 200 ? made : busy) += 1;
        }
      });
    }
    for (std::thread& thread : flood) thread.join();
    const double floodMs = MsSince(began);
    stop = true;
    health.join();
    Print(c.what, latencies);
    std::printf("  %-58s %d made, %d told to retry (503), in %.0f ms\n", "", made.load(),
                busy.load(), floodMs);
  }
}

void WritesBesideAHeavyWriter(int seconds) {
  std::printf("8 users' small writes beside one user rewriting 900 KB values on 4 connections:\n");
  const std::string rules =
      "blobs/{uid}\n  read: caller = {uid}\n  write: caller = {uid}\n\n"
      "blobs/{uid}/{name}\n  value: text 0..1000000\n";
  struct Case {
    const char* what;
    std::vector<std::string> flags;
    bool heavy;
  };
  const std::vector<std::string> unlimited = {
      "--user-write-bytes-per-second", "1099511627776", "--user-write-byte-burst", "1099511627776",
      "--user-writes-per-second",      "10000000",      "--user-write-burst",      "10000000"};
  const Case cases[] = {
      {"alone (baseline)", {}, false},
      {"beside the heavy writer, default per-user limits", {}, true},
      {"beside the heavy writer, per-user limits out of reach", unlimited, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> flags = {"--hash-passes", "1", "--hash-memory-kib", "8"};
    flags.insert(flags.end(), c.flags.begin(), c.flags.end());
    Server server(rules, flags);
    std::vector<Account> light;
    Account heavy;
    {
      Connection connection(server.process.port);
      for (int i = 0; i < 8; ++i)
        light.push_back(SignUp(connection, "light" + std::to_string(i) + "@example.com"));
      heavy = SignUp(connection, "heavy@example.com");
    }
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> heavyDone{0}, heavyRefused{0};
    std::vector<std::thread> heavyThreads;
    const std::string big = "\"" + std::string(900000, 'x') + "\"";
    if (c.heavy) {
      for (int t = 0; t < 4; ++t) {
        heavyThreads.emplace_back([&, t] {
          // A refused write may end its connection: the writer connects again at once.
          auto connection = std::make_unique<Connection>(server.process.port);
          while (!stop) {
            int status = connection->Request(
                "PUT", "/v1/db/blobs/" + heavy.uid + "/b" + std::to_string(t), big, heavy.token);
            if (status == 200)
              ++heavyDone;
            else if (status == 429 || status == 0)
              ++heavyRefused;
            if (status != 200) connection = std::make_unique<Connection>(server.process.port);
          }
        });
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    LoadResult result = RunLoad(
        server.process.port, 8, seconds,
        [&](int t, uint64_t i, Connection& connection, std::vector<double>& latencies,
            uint64_t& failures) {
          auto start = Clock::now();
          int status = connection.Request("PUT", "/v1/db/blobs/" + light[t].uid + "/note",
                                          "\"note " + std::to_string(i) + "\"", light[t].token);
          latencies.push_back(MsSince(start));
          if (status != 200) ++failures;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));  // 10 writes/s a user
        });
    stop = true;
    for (std::thread& thread : heavyThreads) thread.join();
    std::printf("  %-54s p50 %7.2f ms  p99 %7.2f ms  %5.0f writes/s, %lu failed", c.what,
                result.p50Ms, result.p99Ms, result.perSecond,
                static_cast<unsigned long>(result.failures));
    if (c.heavy)
      std::printf("; heavy: %.1f written/s, %.0f refused/s", heavyDone.load() / (seconds + 0.3),
                  heavyRefused.load() / (seconds + 0.3));
    std::printf("\n");
  }
}

}  // namespace
}  // namespace gh

int main(int argc, char** argv) {
  using namespace gh;
  Log::SetEcho(false);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  signal(SIGPIPE, SIG_IGN);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string phases = argc > 2 ? argv[2] : "hw";
  if (phases.find('h') != std::string::npos) HealthDuringSignUps(seconds);
  if (phases.find('w') != std::string::npos) WritesBesideAHeavyWriter(seconds);
  return 0;
}
