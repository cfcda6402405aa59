// SmtpMailer: sends plain-text mail through an SMTP server with libcurl's SMTP client, for the
// password-reset codes. The server's settings name the host, port, TLS mode and sender
// (ServerOptions); without a host the mailer is off and Configured() says so.
//
// TLS: "tls" speaks TLS from the start (smtps, usually port 465), "starttls" upgrades and
// refuses to go on in the clear (usually 587), "none" sends in the clear (only for a relay on
// this machine or a test sink). Certificates are checked, against caFile when set.
//
// Send blocks for at most TIMEOUT_MS. Addresses reach the SMTP envelope and headers as given,
// so callers pass only addresses checked as accounts' are (no blanks or line breaks). Any
// thread; each Send uses a handle of its own.
#pragma once

#include <string>

#include "platform/core/Result.h"

namespace gh {

class SmtpMailer {
 public:
  static constexpr long TIMEOUT_MS = 10000;

  struct Options {
    std::string host;  // empty: off
    uint16_t port = 587;
    std::string tls = "starttls";  // "tls", "starttls" or "none"
    std::string sender;            // the From address
    std::string caFile;            // empty: the system's certificates
  };

  explicit SmtpMailer(Options options);

  bool Configured() const { return !options_.host.empty(); }
  // Fails (Unavailable) when the server cannot be reached or refuses the mail; the message
  // names the server, for the log only.
  Status Send(const std::string& to, const std::string& subject, const std::string& body) const;

 private:
  const Options options_;
};

}  // namespace gh
