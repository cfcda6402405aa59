#include "board/server/HttpServer.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <deque>
#include <map>
#include <thread>
#include <unordered_map>

#include "board/server/ClientAddress.h"
#include "platform/core/Log.h"
#include "platform/core/ThreadSafety.h"

namespace gh {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr size_t MOST_UNSENT_STREAM_BYTES = 4 << 20;
constexpr size_t READ_CHUNK = 4096;
constexpr auto STOP_GRACE = std::chrono::seconds(10);
// How often the sessions of open streams are looked up, so that a stream of a session ended
// anywhere (also through another process on the same database) closes within a second.
constexpr auto SESSION_CHECK_INTERVAL = std::chrono::milliseconds(500);
constexpr auto LINGER = std::chrono::seconds(1);
constexpr size_t MOST_LINGER_BYTES = 2 << 20;
constexpr auto REFUSED_WRITE_DELAY = std::chrono::milliseconds(250);
constexpr auto ACCEPT_PAUSE_FIRST = std::chrono::milliseconds(50);
constexpr auto ACCEPT_PAUSE_LONGEST = std::chrono::milliseconds(1000);
// At most this many queued events go out in one write.
constexpr size_t MOST_BUFFERS_PER_WRITE = 64;

class SessionBase {
 public:
  virtual ~SessionBase() = default;
  // Asks the session to end: at once when idle or streaming, after the answer when busy.
  virtual void Shutdown() = 0;
  // On the session's loop: queues an event of its stream without sending it yet (a null event
  // ends the stream); Flush sends what is queued.
  virtual void Take(const StreamHub::Text& event) = 0;
  virtual void Flush() = 0;
};

// The streams served by one loop, as the hub's outlet: the events the hub hands out wait here,
// and the loop, when it comes to them, queues every waiting event into each of its streams and
// then sends each stream what it has in one write. One post to the loop wakes it for all the
// events that wait.
//
// Threads: Add, Remove and Deliver from any thread; the sessions' Take and Flush run on the loop.
class LoopOutlet : public StreamHub::Outlet {
 public:
  explicit LoopOutlet(asio::io_context& loop) : loop_(loop) {}

  // A stream's session by its registration, before its stream is opened at the hub.
  void Add(uint64_t key, std::weak_ptr<SessionBase> session) {
    MutexLock lock(mutex_);
    sessions_[key] = std::move(session);
  }
  // No more events for the session (also when it was never added).
  void Remove(uint64_t key) {
    MutexLock lock(mutex_);
    sessions_.erase(key);
  }

  // On the hub's delivery thread.
  void Deliver(const StreamHub::Text& event, std::vector<uint64_t> keys) override {
    bool wake = false;
    {
      MutexLock lock(mutex_);
      wake = waiting_.empty();
      waiting_.emplace_back(event, std::move(keys));
    }
    if (wake) asio::post(loop_, [this] { Drain(); });
  }

 private:
  void Drain() {
    std::vector<std::pair<StreamHub::Text, std::vector<uint64_t>>> events;
    takes_.clear();
    {
      MutexLock lock(mutex_);
      events.swap(waiting_);
      for (size_t e = 0; e < events.size(); ++e) {
        for (uint64_t key : events[e].second) {
          auto found = sessions_.find(key);
          if (found == sessions_.end()) continue;  // its client has gone
          if (auto session = found->second.lock()) takes_.emplace_back(e, std::move(session));
        }
      }
    }
    for (const auto& [e, session] : takes_) session->Take(events[e].first);
    for (const auto& [e, session] : takes_) session->Flush();
    takes_.clear();
  }

  asio::io_context& loop_;
  Mutex mutex_;
  std::unordered_map<uint64_t, std::weak_ptr<SessionBase>> sessions_ GH_GUARDED_BY(mutex_);
  std::vector<std::pair<StreamHub::Text, std::vector<uint64_t>>> waiting_ GH_GUARDED_BY(mutex_);
  std::vector<std::pair<size_t, std::shared_ptr<SessionBase>>> takes_;  // Drain's, on the loop
};

}  // namespace

struct HttpServer::Impl {
  ServerOptions options;
  BoardApi& api;
  StreamHub& hub;
  Metrics& metrics;
  std::atomic<bool> stopping{false};
  bool stopped = false;
  size_t nextLoop = 0;
  uint16_t boundPort = 0;

  // Declared before the loops: sessions left in a loop's queue unregister when it is destroyed.
  Mutex sessionsMutex;
  std::condition_variable sessionsEnded;
  uint64_t nextSessionId GH_GUARDED_BY(sessionsMutex) = 1;
  std::map<uint64_t, std::weak_ptr<SessionBase>> sessions GH_GUARDED_BY(sessionsMutex);
  // Registration → access-token hash.
  std::map<uint64_t, std::string> streamSessions GH_GUARDED_BY(sessionsMutex);

  std::optional<asio::ssl::context> tls;
  // One per loop; declared before the loops, as the sessions left in their queues use them.
  std::vector<std::unique_ptr<LoopOutlet>> outlets;
  std::vector<std::unique_ptr<asio::io_context>> loops;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  std::vector<std::thread> threads;
  asio::thread_pool store;
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> sessionCheck;  // on the first loop
  // While accepting fails for want of descriptors: the next pause (on the first loop).
  std::optional<asio::steady_timer> acceptTimer;
  std::chrono::milliseconds acceptPause = ACCEPT_PAUSE_FIRST;
  bool outOfDescriptorsTold = false;
  std::chrono::steady_clock::time_point lastOutOfDescriptors{};
  const ClientAddress clientAddress;

  Impl(const ServerOptions& options, BoardApi& api, StreamHub& hub, Metrics& metrics)
      : options(options), api(api), hub(hub), metrics(metrics), store(options.storeThreads),
        clientAddress(options.trustedProxies) {}

  void Accept();
  void Adopt(tcp::socket socket, size_t loop);
  // Closes the streams whose sessions have ended, then looks again after an interval.
  void CheckStreamSessions();
  void WatchStream(uint64_t registration, std::string accessHash) {
    MutexLock lock(sessionsMutex);
    streamSessions[registration] = std::move(accessHash);
  }
  uint64_t Register(std::weak_ptr<SessionBase> session) {
    MutexLock lock(sessionsMutex);
    uint64_t id = nextSessionId++;
    sessions.emplace(id, std::move(session));
    return id;
  }
  void Unregister(uint64_t id) {
    MutexLock lock(sessionsMutex);
    sessions.erase(id);
    streamSessions.erase(id);
    if (sessions.empty()) sessionsEnded.notify_all();
  }
};

namespace {

template <class Stream>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
 public:
  template <class... Args>
  Session(HttpServer::Impl& server, std::string peer, size_t loop, Args&&... args)
      : server_(server), stream_(std::forward<Args>(args)...), peer_(std::move(peer)),
        loop_(loop), keepAliveTimer_(stream_.get_executor()) {
    server_.metrics.ConnectionOpened();
  }

  ~Session() override {
    EndStream();
    server_.metrics.ConnectionClosed();
    server_.Unregister(registration_);
  }

  void Begin(uint64_t registration) {
    registration_ = registration;
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      ReadNext();
    } else {
      Lowest().expires_after(RequestTimeout());
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) {
                                if (ec) return self->Close();
                                self->ReadNext();
                              });
    }
  }

  void Shutdown() override {
    asio::post(stream_.get_executor(), [self = this->shared_from_this()] {
      if (!self->busy_ || self->streamId_.load() != 0) self->Close();
    });
  }

 private:
  beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }
  std::chrono::milliseconds RequestTimeout() const {
    return std::chrono::milliseconds(server_.options.requestTimeoutMs);
  }

  void Close() {
    if (closed_) return;
    closed_ = true;
    gone_ = true;
    // Nothing more is done for the stream: the hub hands it no more events, and what was
    // queued for it is let go.
    EndStream();
    queue_.clear();
    keepAliveTimer_.cancel();
    beast::error_code ec;
    Lowest().socket().shutdown(tcp::socket::shutdown_both, ec);
    Lowest().close();
  }

  // Waits for the first byte of the next request (idle timeout), then reads the whole request
  // (request timeout), so a client that trickles its request cannot hold the connection.
  void ReadNext() {
    if (closed_ || server_.stopping) return Close();
    if (buffer_.size() > 0) return ReadRequest();
    Lowest().expires_after(std::chrono::milliseconds(server_.options.idleTimeoutMs));
    stream_.async_read_some(buffer_.prepare(READ_CHUNK),
                            [self = this->shared_from_this()](beast::error_code ec, size_t n) {
                              if (ec) return self->Close();
                              self->buffer_.commit(n);
                              self->ReadRequest();
                            });
  }

  void ReadRequest() {
    parser_.emplace();
    parser_->header_limit(static_cast<uint32_t>(server_.options.maxHeaderBytes));
    parser_->body_limit(server_.options.maxBodyBytes);
    Lowest().expires_after(RequestTimeout());
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code ec, size_t) {
                              if (ec) return self->OnRead(ec);
                              if (!self->FramingIsSound()) {
                                return self->Refuse(400, "bad_request",
                                                    "The request's Transfer-Encoding is not "
                                                    "supported; send chunked or Content-Length.");
                              }
                              if (uint32_t wait = self->WriteWait(); wait > 0) {
                                // Not read at all: the connection closes after the answer,
                                // given after a while, so a writer that does not wait as told
                                // cannot make the server answer it at the speed of its loop.
                                self->keepAliveTimer_.expires_after(REFUSED_WRITE_DELAY);
                                return self->keepAliveTimer_.async_wait(
                                    [self, wait](beast::error_code) {
                                      self->Refuse(429, "too_many_requests",
                                                   "Too many writes at once. Try again in a "
                                                   "moment.",
                                                   wait);
                                    });
                              }
                              http::async_read(self->stream_, self->buffer_, *self->parser_,
                                               [self](beast::error_code ec, size_t) {
                                                 self->OnRead(ec);
                                               });
                            });
  }

  // For a write whose writer is past its per-user limits (BoardApi::WriteWaitBeforeBody): the
  // seconds to wait, so its body need not be read; 0 otherwise.
  uint32_t WriteWait() const {
    const auto& head = parser_->get();
    if (head.method() != http::verb::put && head.method() != http::verb::delete_) return 0;
    const uint64_t bytes = parser_->content_length().value_or(0);
    return server_.api.WriteWaitBeforeBody(std::string(head[http::field::authorization]),
                                           Source(head), bytes);
  }

  // The client's address: the peer's, or the one a trusted proxy names.
  template <class Head>
  std::string Source(const Head& head) const {
    std::string forwardedFor;
    for (auto [field, end] = head.equal_range("X-Forwarded-For"); field != end; ++field) {
      if (!forwardedFor.empty()) forwardedFor += ',';
      forwardedFor += field->value();
    }
    return server_.clientAddress.Of(peer_, forwardedFor);
  }

  // Whether the body's length is told in one way this server reads: a Content-Length, or the
  // chunked transfer coding alone. Any other coding (also one before chunked) is refused and
  // the connection closed, since a proxy in front could frame the same bytes differently and
  // the rest would be read as another request.
  bool FramingIsSound() const {
    const auto& head = parser_->get();
    std::string codings;
    for (auto [field, end] = head.equal_range(http::field::transfer_encoding); field != end;
         ++field) {
      if (!codings.empty()) codings += ',';
      codings += field->value();
    }
    if (head.find(http::field::transfer_encoding) == head.end()) return true;
    std::string plain;
    for (char c : codings)
      if (c != ' ' && c != '\t') plain += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return plain == "chunked" && head.find(http::field::content_length) == head.end();
  }

  void OnRead(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      return Refuse(413, "too_large", "The request body is larger than the server takes.");
    }
    if (ec == http::error::header_limit) {
      return Refuse(431, "too_large", "The request head is larger than the server takes.");
    }
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::operation_aborted || ec == asio::error::eof ||
        ec == asio::error::connection_reset) {
      return Close();
    }
    if (ec) return Refuse(400, "bad_request", "The request is not valid HTTP.");
    Lowest().expires_never();
    http::request<http::string_body> request = parser_->release();
    parser_.reset();
    ApiRequest api;
    api.method = std::string(request.method_string());
    api.target = std::string(request.target());
    api.authorization = std::string(request[http::field::authorization]);
    api.lastEventId = std::string(request["Last-Event-ID"]);
    api.acceptsEventStream =
        request[http::field::accept].find("text/event-stream") != beast::string_view::npos;
    api.body = std::move(request.body());
    api.source = Source(request);
    keepAlive_ = request.keep_alive();
    version_ = request.version();
    busy_ = true;
    auto started = std::chrono::steady_clock::now();
    // Small reads and the health check are answered here, on the loop, with its own
    // connection to the tree: no hop to the store threads and back.
    if (std::optional<ApiResponse> quick = server_.api.HandleOnLoop(api, loop_)) {
      server_.metrics.RecordRequest(quick->route, quick->status, MicrosSince(started));
      busy_ = false;
      return Respond(std::move(*quick));
    }
    const bool mayStream = api.acceptsEventStream || api.target.find("stream=1") != std::string::npos;
    if (mayStream) NoticeLeaving();
    asio::post(server_.store, [self = this->shared_from_this(), api = std::move(api), started] {
      // A client that left while its request waited costs no more work.
      if (self->gone_) return;
      ApiResponse response = self->server_.api.Handle(api);
      std::optional<StreamHub::Opened> opened;
      if (response.stream && !self->gone_) {
        // The outlet knows the session before the hub can hand it an event.
        LoopOutlet& outlet = *self->server_.outlets[self->loop_];
        outlet.Add(self->registration_, self);
        const StreamRequest& stream = *response.stream;
        Result<StreamHub::Opened> result = self->server_.hub.Open(
            stream.caller, stream.path, stream.lastEventId, outlet, self->registration_);
        if (result) {
          self->server_.metrics.StreamOpened();
          self->streamId_ = result->id;
          // Closed meanwhile on its loop: the stream ends here (EndStream runs once).
          if (self->gone_) self->EndStream();
          opened = std::move(result).value();
        } else {
          outlet.Remove(self->registration_);
          std::string route = response.route;
          response = BoardApi::FailureFor(result.error(), stream.caller.has_value());
          response.route = route;
        }
      }
      self->server_.metrics.RecordRequest(response.route, response.status, MicrosSince(started));
      asio::post(self->stream_.get_executor(),
                 [self, response = std::move(response), opened = std::move(opened)]() mutable {
                   self->busy_ = false;
                   if (opened) return self->StartStream(std::move(*opened), response);
                   self->Respond(std::move(response));
                 });
    });
  }

  static uint64_t MicrosSince(std::chrono::steady_clock::time_point started) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now() - started)
                                     .count());
  }

  // While a request that may open a stream waits for the store threads: notices when its
  // client goes away (end of file or an error on the socket), so that its work is dropped.
  // Bytes that arrive meanwhile are left for the next read.
  void NoticeLeaving() {
    Lowest().socket().async_wait(tcp::socket::wait_read,
                                 [self = this->shared_from_this()](beast::error_code ec) {
                                   if (ec || self->closed_ || self->streaming_) return;
                                   char byte;
                                   const ssize_t n =
                                       ::recv(self->Lowest().socket().native_handle(), &byte, 1,
                                              MSG_PEEK | MSG_DONTWAIT);
                                   if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                                     self->Close();
                                 });
  }

  // Ends the stream at the hub and the outlet, once; any thread.
  void EndStream() {
    const int id = streamId_.exchange(0);
    if (id == 0) return;
    server_.outlets[loop_]->Remove(registration_);
    server_.hub.Close(id);
    server_.metrics.StreamClosed();
  }

  // After the last answer: no more is sent, and what the client still sends (a body that was
  // refused unread) is read and dropped for a moment before the connection closes, so that the
  // client reads the answer instead of a reset.
  void Linger() {
    if (closed_) return;
    beast::error_code ec;
    Lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return Close();
    Lowest().expires_after(LINGER);
    lingered_ = 0;
    LingerRead();
  }
  void LingerRead() {
    Lowest().async_read_some(asio::buffer(lingerBuffer_),
                             [self = this->shared_from_this()](beast::error_code ec, size_t n) {
                               self->lingered_ += n;
                               if (ec || self->lingered_ > MOST_LINGER_BYTES) return self->Close();
                               self->LingerRead();
                             });
  }

  void Refuse(int status, const std::string& code, const std::string& message,
              uint32_t retryAfterSeconds = 0) {
    server_.metrics.RecordRequest("refused", status, 0);
    keepAlive_ = false;
    version_ = 11;
    ApiResponse answer = BoardApi::Failure(status, code, message);
    answer.retryAfterSeconds = retryAfterSeconds;
    Respond(std::move(answer));
  }

  void Respond(ApiResponse answer) {
    if (closed_) return;
    auto response = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(answer.status), version_);
    response->set(http::field::content_type, answer.contentType);
    response->set(http::field::cache_control, "no-store");
    if (answer.retryAfterSeconds > 0)
      response->set(http::field::retry_after, std::to_string(answer.retryAfterSeconds));
    response->keep_alive(keepAlive_ && !server_.stopping);
    response->body() = std::move(answer.body);
    response->prepare_payload();
    Lowest().expires_after(RequestTimeout());
    http::async_write(stream_, *response,
                      [self = this->shared_from_this(), response](beast::error_code ec, size_t) {
                        if (ec) return self->Close();
                        if (!response->keep_alive()) return self->Linger();
                        self->ReadNext();
                      });
  }

  // ---- event streams ----

  void StartStream(StreamHub::Opened opened, const ApiResponse& answer) {
    accessToken_ = answer.stream->accessToken;
    if (!accessToken_.empty())
      server_.WatchStream(registration_, AccountStore::TokenHash(accessToken_));
    if (closed_ || server_.stopping) return Close();
    // Events that arrived while the stream was opening come after the first ones.
    std::deque<StreamHub::Text> early = std::move(queue_);
    queue_.clear();
    queued_ = 0;
    static const StreamHub::Text head = std::make_shared<const std::string>(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "Connection: close\r\nX-Accel-Buffering: no\r\n\r\n");
    Queue(head);
    // The first events (a big node's whole value, say) do not count against a slow client.
    for (StreamHub::Text& event : opened.first) {
      firstBytes_ += event->size();
      ++firstLeft_;
      Queue(std::move(event));
    }
    ++firstLeft_;  // the response head, queued before them
    firstBytes_ += head->size();
    for (StreamHub::Text& event : early) Queue(std::move(event));
    // Nothing more is read from the client: waiting for the socket to become readable notices
    // when it goes away. Neither that wait nor the writes have a deadline of their own (a
    // stream lives until the client leaves or the server stops); the keep-alive timer ends a
    // write that does not finish in time.
    buffer_ = beast::flat_buffer();
    streaming_ = true;
    Lowest().expires_never();
    beast::error_code ec;
    Lowest().socket().non_blocking(true, ec);
    Lowest().socket().async_wait(tcp::socket::wait_read,
                                 [self = this->shared_from_this()](beast::error_code) {
                                   self->Close();
                                 });
    ArmKeepAlive();
    Flush();
  }

  std::chrono::milliseconds StreamWriteTimeout() const {
    return std::chrono::milliseconds(server_.options.keepAliveMs) + RequestTimeout();
  }

  // A stream's session is looked up with the others every half second (CheckStreamSessions),
  // so the keep-alive only keeps the connection open and ends a write that has hung.
  void ArmKeepAlive() {
    keepAliveTimer_.expires_after(std::chrono::milliseconds(server_.options.keepAliveMs));
    keepAliveTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (ec || self->closed_) return;
      if (self->writing_ &&
          std::chrono::steady_clock::now() - self->writeStarted_ > self->StreamWriteTimeout()) {
        return self->Close();
      }
      self->Take(StreamHub::KeepAliveText());
      self->Flush();
      self->ArmKeepAlive();
    });
  }

  void Take(const StreamHub::Text& event) override {
    if (closed_) return;
    if (!event) return Close();  // the hub ends the stream: the client resumes from a known point
    Queue(event);
  }

  void Queue(StreamHub::Text event) {
    queued_ += event->size();
    queue_.push_back(std::move(event));
    if (streaming_ && queued_ - firstBytes_ > MOST_UNSENT_STREAM_BYTES) {
      Log::Warning("Dropped an event stream whose client does not keep up.");
      Close();
    }
  }

  // Sends what is queued, as many texts as go in one write at once. On a plain connection the
  // write is tried at once (the socket does not block) and waited for only when the socket
  // takes no more.
  void Flush() override {
    if (!streaming_ || writing_ || queue_.empty() || closed_) return;
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      tcp::socket& socket = Lowest().socket();
      while (!queue_.empty()) {
        const size_t total = GatherBuffers();
        beast::error_code ec;
        const size_t sent = socket.write_some(writeBuffers_, ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) break;
        if (ec) return Close();
        Sent(sent);
        if (sent < total) break;
      }
      if (queue_.empty()) return;
      writing_ = true;
      writeStarted_ = std::chrono::steady_clock::now();
      socket.async_wait(tcp::socket::wait_write,
                        [self = this->shared_from_this()](beast::error_code ec) {
                          self->writing_ = false;
                          if (ec || self->closed_) return self->Close();
                          self->Flush();
                        });
    } else {
      writing_ = true;
      writeStarted_ = std::chrono::steady_clock::now();
      GatherBuffers();
      asio::async_write(stream_, writeBuffers_,
                        [self = this->shared_from_this()](beast::error_code ec, size_t sent) {
                          self->writing_ = false;
                          if (ec || self->closed_) return self->Close();
                          self->Sent(sent);
                          self->Flush();
                        });
    }
  }

  // Fills writeBuffers_ with the unsent part of the first queued texts; returns their size.
  size_t GatherBuffers() {
    writeBuffers_.clear();
    size_t total = 0;
    const size_t count = std::min(queue_.size(), MOST_BUFFERS_PER_WRITE);
    for (size_t i = 0; i < count; ++i) {
      asio::const_buffer buffer = asio::buffer(*queue_[i]);
      if (i == 0) buffer += frontSent_;
      total += buffer.size();
      writeBuffers_.push_back(buffer);
    }
    return total;
  }

  // Takes bytes sent off the front of the queue.
  void Sent(size_t bytes) {
    while (bytes > 0 && !queue_.empty()) {
      const size_t size = queue_.front()->size();
      const size_t left = size - frontSent_;
      if (bytes < left) {
        frontSent_ += bytes;
        return;
      }
      bytes -= left;
      frontSent_ = 0;
      queued_ -= size;
      if (firstLeft_ > 0) {
        --firstLeft_;
        firstBytes_ -= size;
      }
      queue_.pop_front();
    }
  }

  HttpServer::Impl& server_;
  Stream stream_;
  std::string peer_;
  const size_t loop_;  // the index of the loop it runs on
  uint64_t registration_ = 0;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool keepAlive_ = false;
  unsigned version_ = 11;
  bool busy_ = false;
  bool closed_ = false;

  // Set from the store thread that opens the stream; taken by EndStream on any thread.
  std::atomic<int> streamId_{0};
  // The client has gone (or the session was closed): work still waiting for it is dropped.
  std::atomic<bool> gone_{false};
  bool streaming_ = false;
  bool writing_ = false;
  std::chrono::steady_clock::time_point writeStarted_{};
  std::vector<asio::const_buffer> writeBuffers_;
  size_t frontSent_ = 0;  // bytes of queue_.front() already sent
  std::string accessToken_;
  std::deque<StreamHub::Text> queue_;
  size_t firstLeft_ = 0;   // how many of queue_'s leading texts are the stream's first ones
  size_t firstBytes_ = 0;  // and their size
  size_t queued_ = 0;
  asio::steady_timer keepAliveTimer_;
  std::array<char, 16384> lingerBuffer_{};
  size_t lingered_ = 0;
};

}  // namespace

void HttpServer::Impl::Accept() {
  const size_t loop = nextLoop++ % loops.size();
  acceptor->async_accept(*loops[loop], [this, loop](beast::error_code ec, tcp::socket socket) {
    if (stopping) return;
    if (!ec) {
      acceptPause = ACCEPT_PAUSE_FIRST;
      if (outOfDescriptorsTold) {
        Log::Info("The server accepts connections again.");
        outOfDescriptorsTold = false;
      }
      Adopt(std::move(socket), loop);
      return Accept();
    }
    const bool outOfResources = ec == asio::error::no_descriptors ||
                                ec.value() == ENFILE || ec == asio::error::no_buffer_space ||
                                ec == asio::error::no_memory;
    if (!outOfResources) return Accept();  // one connection's trouble (it was reset, ...)
    // Accepting again at once would fail again at once and spin: wait, longer while it lasts.
    // The connections waiting meanwhile stay queued in the listen backlog. Said once a minute
    // at most, however often it comes and goes at the limit.
    const auto now = std::chrono::steady_clock::now();
    if (!outOfDescriptorsTold && now - lastOutOfDescriptors > std::chrono::minutes(1)) {
      Log::Warning("The server is out of file descriptors (or memory) for new connections: " +
                   ec.message() + ". It stops accepting for a while and tries again; raise the "
                   "descriptor limit (LimitNOFILE) or lower --max-connections to match.");
      outOfDescriptorsTold = true;
      lastOutOfDescriptors = now;
    }
    acceptTimer->expires_after(acceptPause);
    acceptPause = std::min(acceptPause * 2, ACCEPT_PAUSE_LONGEST);
    acceptTimer->async_wait([this](beast::error_code waited) {
      if (waited || stopping) return;
      Accept();
    });
  });
}

void HttpServer::Impl::CheckStreamSessions() {
  if (stopping) return;
  sessionCheck->expires_after(SESSION_CHECK_INTERVAL);
  sessionCheck->async_wait([this](beast::error_code ec) {
    if (ec || stopping) return;
    std::vector<uint64_t> ids;
    std::vector<std::string> hashes;
    {
      MutexLock lock(sessionsMutex);
      for (const auto& [id, hash] : streamSessions) {
        ids.push_back(id);
        hashes.push_back(hash);
      }
    }
    if (hashes.empty()) return CheckStreamSessions();
    asio::post(store, [this, ids = std::move(ids), hashes = std::move(hashes)] {
      const std::vector<bool> live = api.SessionsLive(hashes);
      std::vector<std::shared_ptr<SessionBase>> ended;
      {
        MutexLock lock(sessionsMutex);
        for (size_t i = 0; i < ids.size(); ++i) {
          if (live[i]) continue;
          auto found = sessions.find(ids[i]);
          if (found == sessions.end()) continue;
          if (auto session = found->second.lock()) ended.push_back(std::move(session));
        }
      }
      for (auto& session : ended) session->Shutdown();
      asio::post(*loops[0], [this] { CheckStreamSessions(); });
    });
  });
}

void HttpServer::Impl::Adopt(tcp::socket socket, size_t loop) {
  if (static_cast<size_t>(metrics.openConnections()) >= options.maxConnections) {
    beast::error_code ec;
    socket.close(ec);
    return;
  }
  beast::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  tcp::endpoint remote = socket.remote_endpoint(ec);
  if (ec) return;
  std::string peer = remote.address().to_string();
  peer = ClientAddress::Normalized(peer).value_or(peer);
  if (tls) {
    using TlsSession = Session<beast::ssl_stream<beast::tcp_stream>>;
    auto session = std::make_shared<TlsSession>(*this, std::move(peer), loop, std::move(socket),
                                                 *tls);
    session->Begin(Register(session));
  } else {
    using PlainSession = Session<beast::tcp_stream>;
    auto session = std::make_shared<PlainSession>(*this, std::move(peer), loop, std::move(socket));
    session->Begin(Register(session));
  }
}

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() {
  Stop();
}

uint16_t HttpServer::port() const {
  return impl_->boundPort;
}

Result<std::unique_ptr<HttpServer>> HttpServer::Start(const ServerOptions& options, BoardApi& api,
                                                      StreamHub& hub, Metrics& metrics) {
  auto impl = std::make_unique<Impl>(options, api, hub, metrics);
  if (options.UsesTls()) {
    impl->tls.emplace(asio::ssl::context::tls_server);
    beast::error_code ec;
    impl->tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                               asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                               asio::ssl::context::no_tlsv1_1,
                           ec);
    impl->tls->use_certificate_chain_file(options.tlsCertPath, ec);
    if (ec) return Error{"Cannot use the certificate " + options.tlsCertPath + ": " + ec.message()};
    impl->tls->use_private_key_file(options.tlsKeyPath, asio::ssl::context::pem, ec);
    if (ec) return Error{"Cannot use the key " + options.tlsKeyPath + ": " + ec.message()};
  }
  const unsigned threads = options.LoopCount();
  for (unsigned i = 0; i < threads; ++i) {
    impl->loops.push_back(std::make_unique<asio::io_context>(1));
    impl->outlets.push_back(std::make_unique<LoopOutlet>(*impl->loops.back()));
    impl->guards.push_back(asio::make_work_guard(*impl->loops.back()));
  }
  beast::error_code ec;
  std::string address = options.listenAddress == "localhost" ? "127.0.0.1" : options.listenAddress;
  asio::ip::address ip = asio::ip::make_address(address, ec);
  if (ec) return Error{"Cannot listen on \"" + options.listenAddress + "\": not an IP address."};
  tcp::endpoint endpoint(ip, options.listenPort);
  impl->acceptor.emplace(*impl->loops[0]);
  impl->acceptor->open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor->bind(endpoint, ec);
  if (!ec) impl->acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    return Error{"Cannot listen on " + options.listenAddress + ":" +
                 std::to_string(options.listenPort) + ": " + ec.message()};
  }
  impl->boundPort = impl->acceptor->local_endpoint().port();
  impl->acceptTimer.emplace(*impl->loops[0]);
  impl->Accept();
  impl->sessionCheck.emplace(*impl->loops[0]);
  impl->CheckStreamSessions();
  for (auto& loop : impl->loops) {
    impl->threads.emplace_back([&loop = *loop] {
      for (;;) {
        try {
          loop.run();
          return;
        } catch (const std::exception& e) {
          Log::Error(std::string("A server loop caught an error: ") + e.what());
        }
      }
    });
  }
  return std::make_unique<HttpServer>(std::move(impl));
}

void HttpServer::Stop() {
  Impl& impl = *impl_;
  if (impl.stopped) return;
  impl.stopped = true;
  impl.stopping = true;
  asio::post(*impl.loops[0], [&impl] {
    beast::error_code ec;
    impl.acceptor->close(ec);
    impl.acceptTimer->cancel();
    impl.sessionCheck->cancel();
  });
  std::vector<std::shared_ptr<SessionBase>> open;
  {
    MutexLock lock(impl.sessionsMutex);
    for (auto& [id, weak] : impl.sessions)
      if (auto session = weak.lock()) open.push_back(std::move(session));
  }
  for (auto& session : open) session->Shutdown();
  open.clear();
  {
    const auto until = std::chrono::steady_clock::now() + STOP_GRACE;
    MutexLock lock(impl.sessionsMutex);
    while (!impl.sessions.empty()) {
      if (!lock.WaitUntil(impl.sessionsEnded, until)) break;
    }
    if (!impl.sessions.empty()) Log::Warning("Some connections did not end in time; closing them.");
  }
  impl.guards.clear();
  for (auto& loop : impl.loops) loop->stop();
  for (std::thread& thread : impl.threads) thread.join();
  impl.store.join();
}

}  // namespace gh
