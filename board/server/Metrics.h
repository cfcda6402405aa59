// Metrics: the server's counters for /metrics: requests by route and status, a latency
// histogram per route, and open connections and streams. Rendered as plain text lines
// "name{labels} value", one per counter.
//
// Routes are a fixed small set of names given by the request handler, never raw paths, so the
// number of counters stays bounded. All functions may be called from any thread; recording is
// a few atomic additions and one short lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include "platform/core/ThreadSafety.h"

namespace gh {

class Metrics {
 public:
  // Upper bounds of the latency buckets, in microseconds (the last bucket has no bound).
  static constexpr std::array<uint64_t, 12> BUCKET_BOUNDS_US = {
      100, 250, 500, 1000, 2500, 5000, 10000, 25000, 50000, 100000, 1000000, 10000000};

  void RecordRequest(const std::string& route, int status, uint64_t latencyUs);
  void ConnectionOpened() { ++openConnections_; }
  void ConnectionClosed() { --openConnections_; }
  void StreamOpened() { ++openStreams_; }
  void StreamClosed() { --openStreams_; }
  int64_t openStreams() const { return openStreams_; }
  int64_t openConnections() const { return openConnections_; }

  std::string Render() const;

 private:
  struct Route {
    std::map<int, uint64_t> byStatus;
    std::array<uint64_t, BUCKET_BOUNDS_US.size() + 1> buckets{};
    uint64_t totalUs = 0;
    uint64_t count = 0;
  };
  mutable Mutex mutex_;
  std::map<std::string, Route> routes_ GH_GUARDED_BY(mutex_);
  std::atomic<int64_t> openConnections_{0};
  std::atomic<int64_t> openStreams_{0};
};

}  // namespace gh
