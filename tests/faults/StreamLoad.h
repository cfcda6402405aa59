// StreamLoad: sustained story writes through several server processes on one database, with
// event streams of /stories open on each, through the app's own HTTP and stream clients. Writers
// run closed-loop (each sends its next story when the last was answered), so the write rate is
// what the servers and their store sustain. Every event a stream receives is kept with its
// arrival time, and the lag of each story at each stream is measured from just before its write
// was sent to its arrival.
//
// Threads: Run blocks the caller; the writers and streams run on threads of their own, all
// ended before Run returns.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/client/EventStreamClient.h"
#include "board/client/HttpClient.h"
#include "platform/core/Json.h"
#include "tests/server/ServerTestSupport.h"

namespace gh::test {

class StreamLoad {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    std::vector<std::string> servers;  // base URLs, "http://127.0.0.1:port"
    std::string uid, token;            // the account that writes and reads
    int writersPerServer = 2;
    int streamsPerServer = 2;
    std::chrono::seconds duration{10};
    std::chrono::seconds settle{10};  // how long the streams may take to catch up at the end
  };

  struct Received {
    int64_t id = 0;
    std::string key;  // the story's key ("" for the stream's first, whole value)
    Clock::time_point at;
  };

  struct StreamResult {
    std::string server;
    int connections = 0;  // connections the stream's client made (1 unless it was dropped)
    std::vector<Received> events;
  };

  struct Result {
    std::vector<std::string> acknowledged;  // story keys answered 200, in no set order
    int failedWrites = 0;
    double seconds = 0;  // from the first write to the last answer
    std::vector<StreamResult> streams;
    std::vector<double> lagMs;  // one per acknowledged story per stream that received it
    size_t missing = 0;         // acknowledged stories some stream never received

    double WritesPerSecond() const { return seconds > 0 ? acknowledged.size() / seconds : 0; }
    double LagPercentile(double p) const {
      if (lagMs.empty()) return 0;
      std::vector<double> sorted = lagMs;
      std::sort(sorted.begin(), sorted.end());
      return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()))];
    }
  };

  // Server processes on one PostgreSQL database, each with its own data folder below dataDir,
  // and an account signed up on the first. error is empty when all went well.
  struct Cluster {
    std::vector<std::unique_ptr<ServerProcess>> servers;
    std::vector<std::string> urls;
    std::string uid, token;
    std::string error;
  };

  static Cluster Start(const std::string& dataDir, const std::string& postgresUrl, int count) {
    Cluster cluster;
    for (int i = 0; i < count; ++i) {
      cluster.servers.push_back(std::make_unique<ServerProcess>(
          dataDir + "/server" + std::to_string(i),
          std::vector<std::string>{"--postgres", postgresUrl}));
      if (!cluster.servers.back()->ok()) {
        cluster.error = "a server did not start: " + cluster.servers.back()->output();
        return cluster;
      }
      cluster.urls.push_back(cluster.servers.back()->url());
    }
    HttpClient http(HttpClient::Options{cluster.urls[0], 3000, 10000, {}});
    gh::Result<HttpClient::Response> signedUp = http.Send(
        "POST", "/v1/auth/signup", R"({"email":"load@example.com","password":"password1"})");
    gh::Result<Json> body =
        signedUp && signedUp->status == 200 ? Json::Parse(signedUp->body) : Json::Parse("");
    const Json* uid = body && body->isObject() ? body->Find("uid") : nullptr;
    const Json* token = body && body->isObject() ? body->Find("token") : nullptr;
    if (!uid || !token || !uid->isString() || !token->isString()) {
      cluster.error = "the account could not be made";
      return cluster;
    }
    cluster.uid = uid->asString();
    cluster.token = token->asString();
    return cluster;
  }

  static Result Run(const Options& options) {
    Result result;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, Clock::time_point> sent;  // story key -> just before its write

    // The streams, each open (its first event in) before the writes start.
    result.streams.resize(options.servers.size() * options.streamsPerServer);
    std::vector<std::unique_ptr<EventStreamClient>> clients;
    for (size_t s = 0; s < result.streams.size(); ++s) {
      StreamResult& stream = result.streams[s];
      stream.server = options.servers[s % options.servers.size()];
      EventStreamClient::Callbacks callbacks;
      callbacks.token = [token = options.token] { return token; };
      callbacks.onReach = [&, s](bool reached) {
        std::lock_guard lock(mutex);
        if (reached) ++result.streams[s].connections;
      };
      callbacks.onEvent = [&, s](const StreamEvent& event) {
        Received received{0, {}, Clock::now()};
        received.id = std::atoll(event.id.c_str());
        if (gh::Result<Json> data = Json::Parse(event.data); data && data->isObject()) {
          if (const Json* path = data->Find("path"); path && path->isString())
            received.key = path->asString();
        }
        std::lock_guard lock(mutex);
        result.streams[s].events.push_back(std::move(received));
        changed.notify_all();
      };
      clients.push_back(std::make_unique<EventStreamClient>(
          HttpClient::Options{stream.server, 3000, 10000, {}}, "/v1/db/stories?stream=1", 30,
          std::move(callbacks)));
    }
    {
      std::unique_lock lock(mutex);
      changed.wait_for(lock, std::chrono::seconds(30), [&] {
        return std::all_of(result.streams.begin(), result.streams.end(),
                           [](const StreamResult& s) { return !s.events.empty(); });
      });
    }

    // The writers.
    std::atomic<int> failed{0};
    std::vector<std::vector<std::string>> acked(options.servers.size() * options.writersPerServer);
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + options.duration;
    std::atomic<int64_t> lastAnswer{0};
    std::vector<std::thread> writers;
    for (size_t w = 0; w < acked.size(); ++w) {
      writers.emplace_back([&, w] {
        HttpClient http(HttpClient::Options{options.servers[w % options.servers.size()], 3000,
                                            10000, {}});
        for (int n = 0; Clock::now() < end; ++n) {
          const int number = static_cast<int>(w) * 10000000 + n;
          const std::string key = "w" + std::to_string(w) + "n" + std::to_string(n);
          {
            std::lock_guard lock(mutex);
            sent[key] = Clock::now();
          }
          gh::Result<HttpClient::Response> answer =
              http.Send("PUT", "/v1/db/stories/" + key, StoryJson(options.uid, number),
                        options.token);
          if (answer && answer->status == 200) {
            acked[w].push_back(key);
          } else {
            ++failed;
          }
          lastAnswer = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start)
                           .count();
        }
      });
    }
    for (std::thread& writer : writers) writer.join();
    result.seconds = lastAnswer / 1e6;
    result.failedWrites = failed;
    for (auto& keys : acked)
      result.acknowledged.insert(result.acknowledged.end(), keys.begin(), keys.end());

    // Every acknowledged story at every stream, or the settling time is up.
    auto allIn = [&] {
      for (const StreamResult& stream : result.streams) {
        size_t stories = 0;
        for (const Received& event : stream.events) stories += !event.key.empty();
        if (stories < result.acknowledged.size()) return false;
      }
      return true;
    };
    {
      std::unique_lock lock(mutex);
      changed.wait_for(lock, options.settle, allIn);
    }
    clients.clear();  // no callback runs after this

    for (const StreamResult& stream : result.streams) {
      std::map<std::string, Clock::time_point> arrived;
      for (const Received& event : stream.events)
        if (!event.key.empty()) arrived.emplace(event.key, event.at);
      for (const std::string& key : result.acknowledged) {
        auto found = arrived.find(key);
        if (found == arrived.end()) {
          ++result.missing;
          continue;
        }
        result.lagMs.push_back(
            std::chrono::duration<double, std::milli>(found->second - sent[key]).count());
      }
    }
    return result;
  }
};

}  // namespace gh::test
