/*
 * Send builds one request on the shared curl handle, lets the two Collect callbacks fill a
 * Response while the transfer blocks, and turns a transfer error into an Error. The Escape
 * functions prepare the targets that callers pass to it, since Send joins base address and target
 * unchanged.
 */
#include "board/client/HttpClient.h"

#include <curl/curl.h>

#include <cctype>
#include <mutex>

namespace gh {
namespace {

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  // curl may call this many times for one body, so the bytes are appended. Returning any other
  // count than it passed would abort the transfer.
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

size_t CollectHeader(char* data, size_t size, size_t count, void* user) {
  std::string_view line(data, size * count);
  constexpr std::string_view NAME = "retry-after:";
  if (line.size() > NAME.size()) {
    bool matches = true;
    for (size_t i = 0; i < NAME.size() && matches; ++i)
      matches = std::tolower(static_cast<unsigned char>(line[i])) == NAME[i];
    // "Retry-After: 120\r\n" gives 120, as strtol skips the space and stops at \r. The date form
    // of the header has no leading digits and gives 0.
    if (matches) *static_cast<long*>(user) = std::strtol(std::string(line.substr(NAME.size())).c_str(), nullptr, 10);
  }
  return size * count;
}

std::string Escape(const std::string& text, bool keepSlash) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes of 128 and more index hex correctly: 0xC3 becomes "%C3", where a
  // negative char would index outside the table.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '~' || (keepSlash && c == '/')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

HttpClient::HttpClient(Options options) : options_(std::move(options)) {
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  curl_ = curl_easy_init();
}

HttpClient::~HttpClient() {
  curl_easy_cleanup(curl_);
}

std::string HttpClient::EscapePath(const std::string& path) {
  return Escape(path, true);
}

std::string HttpClient::EscapeQueryValue(const std::string& value) {
  return Escape(value, false);
}

Result<HttpClient::Response> HttpClient::Send(const std::string& method, const std::string& target,
                                              const std::string& body, const std::string& bearer) {
  Response response;
  // Clears the options of the last request but keeps the open connection, so every option has to
  // be set again below.
  curl_easy_reset(curl_);
  const std::string url = options_.baseUrl + target;
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  // Keeps curl from using signals for timeouts, which would be unsafe with several threads.
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
  curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, options_.timeoutMs);
  curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl_, CURLOPT_TCP_NODELAY, 1L);
  if (!options_.caFile.empty()) curl_easy_setopt(curl_, CURLOPT_CAINFO, options_.caFile.c_str());
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &response.retryAfterSeconds);
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  // An empty Expect header stops curl from waiting for a "100 Continue" before it sends a larger
  // body.
  headers = curl_slist_append(headers, "Expect:");
  std::string authorization;
  if (!bearer.empty()) {
    authorization = "Authorization: Bearer " + bearer;
    headers = curl_slist_append(headers, authorization.c_str());
  }
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
  if (method == "GET") {
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, method.c_str());
    // curl keeps only the pointer, so body must stay alive until the transfer ends. The explicit
    // size lets it contain zero bytes.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  CURLcode code = curl_easy_perform(curl_);
  curl_slist_free_all(headers);
  if (code != CURLE_OK) return Error{std::string("The board cannot be reached: ") + curl_easy_strerror(code)};
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace gh
