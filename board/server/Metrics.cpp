/*
 * Tallies requests per route and renders the counters as text. RecordRequest files each request by
 * status and latency bucket, and Render walks the same map. Both hold mutex_ while they touch
 * routes_, so the figures of one rendering agree with one another.
 */
#include "board/server/Metrics.h"

#include <algorithm>

namespace gh {

void Metrics::RecordRequest(const std::string& route, int status, uint64_t latencyUs) {
  // A latency equal to a bound belongs to that bound: 250 lands in bucket 1, 251 in bucket 2, and
  // one above 10000000 in the extra last bucket.
  size_t bucket = std::lower_bound(BUCKET_BOUNDS_US.begin(), BUCKET_BOUNDS_US.end(), latencyUs) -
                  BUCKET_BOUNDS_US.begin();
  MutexLock lock(mutex_);
  Route& entry = routes_[route];
  ++entry.byStatus[status];
  ++entry.buckets[bucket];
  entry.totalUs += latencyUs;
  ++entry.count;
}

std::string Metrics::Render() const {
  std::string text;
  auto line = [&](const std::string& name, const std::string& labels, uint64_t value) {
    text += name + (labels.empty() ? "" : "{" + labels + "}") + " " + std::to_string(value) + "\n";
  };
  // A negative count would turn into a huge number as uint64_t, so it is shown as 0.
  line("board_open_connections", "", std::max<int64_t>(0, openConnections_));
  line("board_open_streams", "", std::max<int64_t>(0, openStreams_));
  MutexLock lock(mutex_);
  for (const auto& [route, entry] : routes_) {
    const std::string routeLabel = "route=\"" + route + "\"";
    for (const auto& [status, count] : entry.byStatus)
      line("board_requests_total", routeLabel + ",status=\"" + std::to_string(status) + "\"", count);
    // Buckets are counted apart but printed as running totals: 2, 0, 3 come out as 2, 2, 5, and
    // the +Inf line equals the route's count.
    uint64_t cumulative = 0;
    for (size_t i = 0; i < entry.buckets.size(); ++i) {
      cumulative += entry.buckets[i];
      std::string bound =
          i < BUCKET_BOUNDS_US.size() ? std::to_string(BUCKET_BOUNDS_US[i]) : std::string("+Inf");
      line("board_request_latency_us_bucket", routeLabel + ",le=\"" + bound + "\"", cumulative);
    }
    line("board_request_latency_us_sum", routeLabel, entry.totalUs);
    line("board_request_latency_us_count", routeLabel, entry.count);
  }
  return text;
}

}  // namespace gh
