/*
 * Sends one mail per call through libcurl's blocking easy interface. Send builds the whole message
 * in memory, headers first, and curl fetches it piece by piece through a read callback that
 * remembers how far it has got. Failures come back as Unavailable errors.
 */
#include "board/server/SmtpMailer.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

#include "platform/board/ErrorCode.h"

namespace gh {
namespace {

struct Payload {
  std::string text;
  size_t sent = 0;
};

// curl calls this until it returns 0, which marks the end of the mail. With 100 bytes left and
// room for 64, the calls return 64, 36 and then 0.
size_t ReadPayload(char* buffer, size_t size, size_t count, void* data) {
  auto* payload = static_cast<Payload*>(data);
  const size_t room = size * count;
  const size_t left = payload->text.size() - payload->sent;
  const size_t n = std::min(room, left);
  std::memcpy(buffer, payload->text.data() + payload->sent, n);
  payload->sent += n;
  return n;
}

// Lines of the body end in CRLF; a line that starts with a dot is doubled by curl itself.
std::string CrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

SmtpMailer::SmtpMailer(Options options) : options_(std::move(options)) {
  // curl's global setup must run once before any handle is made; the once_flag is shared by all
  // mailers in the process, even when several are constructed at once.
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Status SmtpMailer::Send(const std::string& to, const std::string& subject,
                        const std::string& body) const {
  if (!Configured()) return Error{"no SMTP server is set", ErrorCode::Unavailable};
  CURL* curl = curl_easy_init();
  if (!curl) return Error{"the mail handle could not be made", ErrorCode::Unavailable};
  const std::string scheme = options_.tls == "tls" ? "smtps://" : "smtp://";
  const std::string url = scheme + options_.host + ":" + std::to_string(options_.port);
  Payload payload;
  // The empty line after Content-Type ends the headers; what follows is the body.
  payload.text = "From: " + options_.sender + "\r\nTo: " + to + "\r\nSubject: " + subject +
                 "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + CrLf(body) + "\r\n";
  const std::string from = "<" + options_.sender + ">";
  curl_slist* recipients = curl_slist_append(nullptr, ("<" + to + ">").c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // Keeps curl from using signals for its timeouts, which would be unsafe in a process with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, TIMEOUT_MS);
  if (options_.tls == "starttls") curl_easy_setopt(curl, CURLOPT_USE_SSL, CURLUSESSL_ALL);
  if (!options_.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options_.caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  // curl keeps just the pointers to this list and to the payload below, so both must live until
  // curl_easy_perform has returned.
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadPayload);
  curl_easy_setopt(curl, CURLOPT_READDATA, &payload);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  const CURLcode sent = curl_easy_perform(curl);
  curl_slist_free_all(recipients);
  curl_easy_cleanup(curl);
  if (sent != CURLE_OK)
    return Error{"the mail could not be sent through " + url + ": " + curl_easy_strerror(sent),
                 ErrorCode::Unavailable};
  return Ok();
}

}  // namespace gh
