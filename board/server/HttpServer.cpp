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

#include "platform/core/Log.h"

namespace gh {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr size_t MOST_UNSENT_STREAM_BYTES = 4 << 20;
constexpr size_t READ_CHUNK = 4096;
constexpr auto STOP_GRACE = std::chrono::seconds(10);

class SessionBase {
 public:
  virtual ~SessionBase() = default;
  // Asks the session to end: at once when idle or streaming, after the answer when busy.
  virtual void Shutdown() = 0;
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
  std::mutex sessionsMutex;
  std::condition_variable sessionsEnded;
  uint64_t nextSessionId = 1;
  std::map<uint64_t, std::weak_ptr<SessionBase>> sessions;

  std::optional<asio::ssl::context> tls;
  std::vector<std::unique_ptr<asio::io_context>> loops;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  std::vector<std::thread> threads;
  asio::thread_pool store;
  std::optional<tcp::acceptor> acceptor;

  Impl(const ServerOptions& options, BoardApi& api, StreamHub& hub, Metrics& metrics)
      : options(options), api(api), hub(hub), metrics(metrics), store(options.storeThreads) {}

  void Accept();
  void Adopt(tcp::socket socket);
  uint64_t Register(std::weak_ptr<SessionBase> session) {
    std::lock_guard lock(sessionsMutex);
    uint64_t id = nextSessionId++;
    sessions.emplace(id, std::move(session));
    return id;
  }
  void Unregister(uint64_t id) {
    std::lock_guard lock(sessionsMutex);
    sessions.erase(id);
    if (sessions.empty()) sessionsEnded.notify_all();
  }
};

namespace {

template <class Stream>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
 public:
  template <class... Args>
  Session(HttpServer::Impl& server, std::string peer, Args&&... args)
      : server_(server), stream_(std::forward<Args>(args)...), peer_(std::move(peer)),
        keepAliveTimer_(stream_.get_executor()) {
    server_.metrics.ConnectionOpened();
  }

  ~Session() override {
    if (streamId_ != 0) {
      server_.hub.Close(streamId_);
      server_.metrics.StreamClosed();
    }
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
      if (!self->busy_ || self->streamId_ != 0) self->Close();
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
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code ec, size_t) {
                       self->OnRead(ec);
                     });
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
    api.source = peer_;
    keepAlive_ = request.keep_alive();
    version_ = request.version();
    busy_ = true;
    auto started = std::chrono::steady_clock::now();
    asio::post(server_.store, [self = this->shared_from_this(), api = std::move(api), started] {
      ApiResponse response = self->server_.api.Handle(api);
      std::optional<StreamHub::Opened> opened;
      if (response.stream) {
        std::weak_ptr<Session> weak = self;
        auto executor = self->stream_.get_executor();
        StreamHub::Sink sink = [weak, executor](const StreamHub::Text& event) {
          asio::post(executor, [weak, event] {
            if (auto session = weak.lock()) session->QueueEvent(event);
          });
        };
        const StreamRequest& stream = *response.stream;
        Result<StreamHub::Opened> result =
            self->server_.hub.Open(stream.caller, stream.path, stream.lastEventId, std::move(sink));
        if (result) {
          opened = std::move(result).value();
        } else {
          std::string route = response.route;
          response = BoardApi::FailureFor(result.error(), stream.caller.has_value());
          response.route = route;
        }
      }
      auto latency = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - started);
      self->server_.metrics.RecordRequest(response.route, response.status, latency.count());
      asio::post(self->stream_.get_executor(),
                 [self, response = std::move(response), opened = std::move(opened)]() mutable {
                   self->busy_ = false;
                   if (opened) return self->StartStream(std::move(*opened), response);
                   self->Respond(std::move(response));
                 });
    });
  }

  void Refuse(int status, const std::string& code, const std::string& message) {
    server_.metrics.RecordRequest("refused", status, 0);
    keepAlive_ = false;
    version_ = 11;
    Respond(BoardApi::Failure(status, code, message));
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
                        if (ec || !response->keep_alive()) return self->Close();
                        self->ReadNext();
                      });
  }

  // ---- event streams ----

  void StartStream(StreamHub::Opened opened, const ApiResponse& answer) {
    streamId_ = opened.id;
    accessToken_ = answer.stream->accessToken;
    server_.metrics.StreamOpened();
    if (closed_ || server_.stopping) return Close();
    // Events that arrived while the stream was opening come after the first ones.
    std::deque<StreamHub::Text> early = std::move(queue_);
    queue_.clear();
    queued_ = 0;
    Queue(std::make_shared<const std::string>(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "Connection: close\r\nX-Accel-Buffering: no\r\n\r\n"));
    // The first events (a big node's whole value, say) do not count against a slow client.
    for (StreamHub::Text& event : opened.first) {
      firstBytes_ += event->size();
      ++firstLeft_;
      Queue(std::move(event));
    }
    ++firstLeft_;  // the response head, queued before them
    firstBytes_ += queue_.front()->size();
    for (StreamHub::Text& event : early) Queue(std::move(event));
    // Nothing more is read from the client: waiting for the socket to become readable notices
    // when it goes away. The wait has no deadline (a stream lives until the client leaves or
    // the server stops); each write below has its own.
    buffer_ = beast::flat_buffer();
    streaming_ = true;
    Lowest().socket().async_wait(tcp::socket::wait_read,
                                 [self = this->shared_from_this()](beast::error_code) {
                                   self->Close();
                                 });
    ArmKeepAlive();
    Pump();
  }

  std::chrono::milliseconds StreamWriteTimeout() const {
    return std::chrono::milliseconds(server_.options.keepAliveMs) + RequestTimeout();
  }

  void ArmKeepAlive() {
    keepAliveTimer_.expires_after(std::chrono::milliseconds(server_.options.keepAliveMs));
    keepAliveTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (ec || self->closed_) return;
      self->KeepAlive();
    });
  }

  void KeepAlive() {
    if (!accessToken_.empty()) {
      // A stream lasts as long as its session: the client reopens it after a refresh.
      asio::post(server_.store, [self = this->shared_from_this()] {
        bool live = self->server_.api.StillSignedIn(self->accessToken_);
        asio::post(self->stream_.get_executor(), [self, live] {
          if (!live) return self->Close();
          self->QueueEvent(StreamHub::KeepAliveText());
          self->ArmKeepAlive();
        });
      });
      return;
    }
    QueueEvent(StreamHub::KeepAliveText());
    ArmKeepAlive();
  }

  void QueueEvent(const StreamHub::Text& event) {
    if (closed_) return;
    if (!event) return Close();  // the hub ends the stream: the client resumes from a known point
    Queue(event);
    if (streaming_) Pump();
  }

  void Queue(StreamHub::Text event) {
    queued_ += event->size();
    queue_.push_back(std::move(event));
    if (streaming_ && queued_ - firstBytes_ > MOST_UNSENT_STREAM_BYTES) {
      Log::Warning("Dropped an event stream whose client does not keep up.");
      Close();
    }
  }

  void Pump() {
    if (writing_ || queue_.empty() || closed_) return;
    writing_ = true;
    Lowest().expires_after(StreamWriteTimeout());
    asio::async_write(stream_, asio::buffer(*queue_.front()),
                      [self = this->shared_from_this()](beast::error_code ec, size_t) {
                        self->writing_ = false;
                        if (ec) return self->Close();
                        self->queued_ -= self->queue_.front()->size();
                        if (self->firstLeft_ > 0) {
                          --self->firstLeft_;
                          self->firstBytes_ -= self->queue_.front()->size();
                        }
                        self->queue_.pop_front();
                        self->Pump();
                      });
  }

  HttpServer::Impl& server_;
  Stream stream_;
  std::string peer_;
  uint64_t registration_ = 0;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool keepAlive_ = false;
  unsigned version_ = 11;
  bool busy_ = false;
  bool closed_ = false;

  int streamId_ = 0;
  bool streaming_ = false;
  bool writing_ = false;
  std::string accessToken_;
  std::deque<StreamHub::Text> queue_;
  size_t firstLeft_ = 0;   // how many of queue_'s leading texts are the stream's first ones
  size_t firstBytes_ = 0;  // and their size
  size_t queued_ = 0;
  asio::steady_timer keepAliveTimer_;
};

}  // namespace

void HttpServer::Impl::Accept() {
  asio::io_context& loop = *loops[nextLoop++ % loops.size()];
  acceptor->async_accept(loop, [this](beast::error_code ec, tcp::socket socket) {
    if (stopping) return;
    if (!ec) Adopt(std::move(socket));
    Accept();
  });
}

void HttpServer::Impl::Adopt(tcp::socket socket) {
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
  if (tls) {
    using TlsSession = Session<beast::ssl_stream<beast::tcp_stream>>;
    auto session = std::make_shared<TlsSession>(*this, std::move(peer), std::move(socket), *tls);
    session->Begin(Register(session));
  } else {
    using PlainSession = Session<beast::tcp_stream>;
    auto session = std::make_shared<PlainSession>(*this, std::move(peer), std::move(socket));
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
  unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < threads; ++i) {
    impl->loops.push_back(std::make_unique<asio::io_context>(1));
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
  impl->Accept();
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
  });
  std::vector<std::shared_ptr<SessionBase>> open;
  {
    std::lock_guard lock(impl.sessionsMutex);
    for (auto& [id, weak] : impl.sessions)
      if (auto session = weak.lock()) open.push_back(std::move(session));
  }
  for (auto& session : open) session->Shutdown();
  open.clear();
  {
    std::unique_lock lock(impl.sessionsMutex);
    if (!impl.sessionsEnded.wait_for(lock, STOP_GRACE, [&] { return impl.sessions.empty(); }))
      Log::Warning("Some connections did not end in time; closing them.");
  }
  impl.guards.clear();
  for (auto& loop : impl.loops) loop->stop();
  for (std::thread& thread : impl.threads) thread.join();
  impl.store.join();
}

}  // namespace gh
