// HttpClient: blocking HTTP requests to one board server over one libcurl handle, so the
// connection (and its TLS session) is reused from request to request.
//
// Send fails only when no answer came (refused, unreachable, timed out); any HTTP answer,
// errors included, is a Response. Nothing here logs a token or a body.
// Threads: one HttpClient per thread; different instances may run at once.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Result.h"

typedef void CURL;

namespace gh {

class HttpClient {
 public:
  struct Options {
    std::string baseUrl;  // "http://127.0.0.1:8080", without a trailing '/'
    long connectTimeoutMs = 3000;
    long timeoutMs = 10000;
    std::string caFile;  // extra trusted certificates (PEM) for a private server
  };
  struct Response {
    long status = 0;
    std::string body;
    long retryAfterSeconds = 0;  // from Retry-After, 0 when absent
  };

  explicit HttpClient(Options options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // method: GET, PUT, POST, DELETE. target: path and query, already escaped (EscapePath).
  // bearer: an access token, or empty.
  Result<Response> Send(const std::string& method, const std::string& target,
                        const std::string& body = {}, const std::string& bearer = {});

  const Options& options() const { return options_; }

  // Percent-escapes each key of a board path for a request target ("a b/c" -> "a%20b/c").
  static std::string EscapePath(const std::string& path);
  // Percent-escapes a query parameter value.
  static std::string EscapeQueryValue(const std::string& value);

 private:
  Options options_;
  CURL* curl_;
};

}  // namespace gh
