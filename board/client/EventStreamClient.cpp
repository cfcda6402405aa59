/*
 * Keeps a server-sent event stream open on a thread of its own, reconnecting until destroyed. Run
 * calls Connect, which blocks for as long as one connection lasts while libcurl hands its bytes to
 * the parser and the parser's events go to the callbacks. Run then judges the HTTP status, waits
 * and tries again. The last event id outlives a connection, so the next one can resume after it.
 * Other threads step in only through the stopping_ and reconnect_ flags.
 */
#include "board/client/EventStreamClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>

namespace gh {
namespace {

// Borrows Connect's parser and the client's flags; it lives on Connect's stack, which outlasts the
// blocking transfer.
struct Transfer {
  EventStreamClient* client;
  EventStreamParser* parser;
  std::atomic<bool>* stopping;
  std::atomic<bool>* reconnect;
  bool failed = false;
};

size_t OnBytes(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (!transfer->parser->Feed(std::string_view(data, size * count))) {
    transfer->failed = true;
    // libcurl ends a transfer when the callback reports fewer bytes than it was given.
    return 0;  // drops the connection
  }
  return size * count;
}

// A nonzero result aborts the transfer. libcurl calls this about once a second even when no bytes
// arrive, so a silent stream also notices a stop or reconnect.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  return (*transfer->stopping || *transfer->reconnect) ? 1 : 0;
}

}  // namespace

EventStreamClient::EventStreamClient(HttpClient::Options server, std::string target,
                                     long silenceLimitSeconds, Callbacks callbacks)
    : server_(std::move(server)),
      target_(std::move(target)),
      silenceLimitSeconds_(silenceLimitSeconds),
      callbacks_(std::move(callbacks)) {
  // Started last, once the members Run uses are initialised; callbacks may run before the
  // constructor returns.
  thread_ = std::thread([this] { Run(); });
}

// Waits for the thread, so it must not run inside a callback: a thread cannot join itself.
EventStreamClient::~EventStreamClient() {
  {
    MutexLock lock(mutex_);
    // Set under the mutex so that Run cannot miss the wake-up between testing the flag and going
    // to sleep.
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

// Ends the current transfer through OnProgress, or cuts short the wait in Run.
void EventStreamClient::Reconnect() {
  {
    MutexLock lock(mutex_);
    reconnect_ = true;
  }
  wake_.notify_all();
}

long EventStreamClient::Connect() {
  CURL* curl = curl_easy_init();
  bool first = true;
  EventStreamParser parser([this, &first](const StreamEvent& event) {
    // The server counts as reached at the first event of a connection, not when it is opened.
    if (first && callbacks_.onReach) callbacks_.onReach(true);
    first = false;
    if (!event.id.empty()) lastEventId_ = event.id;
    callbacks_.onEvent(event);
  });
  Transfer transfer{this, &parser, &stopping_, &reconnect_};
  const std::string url = server_.baseUrl + target_;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, server_.connectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Less than 1 byte per second for silenceLimitSeconds_ ends the transfer, so a dead connection
  // does not hang forever.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, silenceLimitSeconds_);
  if (!server_.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, server_.caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBytes);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_slist* headers = curl_slist_append(nullptr, "Accept: text/event-stream");
  // Asked for at each connection, so a token renewed after a 401 is used by the next one.
  const std::string token = callbacks_.token ? callbacks_.token() : std::string();
  std::string authorization = "Authorization: Bearer " + token;
  if (!token.empty()) headers = curl_slist_append(headers, authorization.c_str());
  std::string resume = "Last-Event-ID: " + lastEventId_;
  if (!lastEventId_.empty()) headers = curl_slist_append(headers, resume.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Error answers are short JSON; only a 200 carries events.
  curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return status;
}

void EventStreamClient::Run() {
  auto wait = std::chrono::milliseconds(200);
  while (!stopping_) {
    // Cleared before connecting, or OnProgress would abort the new transfer too.
    reconnect_ = false;
    auto began = std::chrono::steady_clock::now();
    long status = Connect();
    if (stopping_) return;
    if (status == 401 && callbacks_.refresh) callbacks_.refresh();
    // Status 0 means that no HTTP answer arrived; 502, 503 and 504 are counted with it as out of
    // reach.
    const bool unanswered = status == 0 || status == 502 || status == 503 || status == 504;
    if (unanswered && callbacks_.onReach) callbacks_.onReach(false);
    // After these refusals the next attempt starts without a resume point.
    if (status == 403 || status == 404 || status == 400) lastEventId_.clear();
    // A connection that lasted a while was healthy: start the waits afresh.
    if (std::chrono::steady_clock::now() - began > std::chrono::seconds(10))
      wait = std::chrono::milliseconds(200);
    const auto until = std::chrono::steady_clock::now() + wait;
    MutexLock lock(mutex_);
    // A requested reconnect skips both the wait and its doubling.
    if (reconnect_) continue;
    while (!stopping_ && !reconnect_) {
      if (!lock.WaitUntil(wake_, until)) break;
    }
    // Waits grow 200 ms, 400 ms, 800 ms and so on up to 25.6 s, then stay at 30 s.
    wait = std::min<std::chrono::milliseconds>(wait * 2, std::chrono::seconds(30));
  }
}

}  // namespace gh
