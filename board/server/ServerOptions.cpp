/*
 * Turns the command line into a ServerOptions, starting from the defaults in the struct. Flags
 * that take a value are looked up in a table of setters, which check the text and write straight
 * into the options being built. Once all arguments are read, the settings are checked against one
 * another, so the order of the flags does not matter there. The first problem ends the parse with
 * an error, and the half-filled options are dropped.
 */
#include "board/server/ServerOptions.h"

#include <algorithm>
#include <thread>

#include "board/server/ClientAddress.h"

#include <charconv>
#include <functional>
#include <map>

namespace gh {
namespace {

// Parses the whole text as a T within least and most, both included. from_chars takes no leading
// blank or '+', and no '-' for an unsigned T, so such input fails instead of wrapping round.
template <class T>
Result<T> ParseNumber(const std::string& flag, const std::string& text, T least, T most) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Three kinds of bad input meet here: ec covers no digits and numbers too big for T, end catches
  // leftovers such as the "x" in "80x", and the last two tests hold the range.
  if (ec != std::errc() || end != text.data() + text.size() || value < least || value > most) {
    return Error{"--" + flag + " needs a whole number from " + std::to_string(least) + " to " +
                 std::to_string(most) + ", not \"" + text + "\"."};
  }
  return value;
}

bool IsLoopback(const std::string& address) {
  return address == "localhost" || address == "::1" || address.rfind("127.", 0) == 0;
}

}  // namespace

// The flags and defaults in this text are written by hand. A change to a default in ServerOptions
// or to a name in ValueFlags has to be repeated here, or the help goes out of step.
std::string ServerOptions::UsageText() {
  return R"(ghosthunt-server: the shared story board over HTTP.

  --listen ADDR:PORT            address to listen on (default 127.0.0.1:8080; port 0: any free)
  --data DIR                    folder of the board's files (default board-data)
  --postgres URL                keep the board in this PostgreSQL database instead, shared
                                by every server started on it (put the password in PGPASSFILE
                                or PGPASSWORD, not in the URL, which others can see)
  --rules FILE                  access rules (default: the rules built in)
  --tls-cert FILE --tls-key FILE  serve HTTPS with this certificate chain and key (PEM)
  --insecure-http               allow plain HTTP on an address other than loopback
  --threads N                   event loops (default: one per core)
  --store-threads N             threads for store and account work (default 16)
  --read-connections N          more connections to the tree for reads (default 8)
  --sqlite-busy-timeout-ms N    wait for another process's lock on the SQLite files before
                                answering 503 (default 10000)
  --max-body-bytes N            largest request body (default 1048576)
  --max-header-bytes N          largest request head (default 16384)
  --max-json-depth N            deepest nesting of a JSON body (default 32)
  --request-timeout-ms N        time to send a whole request (default 10000)
  --idle-timeout-ms N           idle time between requests (default 60000)
  --max-connections N           open connections at once (default 20000)
  --keep-alive-ms N             comment lines on open streams (default 30000)
  --auth-attempts-per-minute N  sign-in, sign-up and refresh requests per source (default 30)
  --auth-attempt-burst N        of which at once (default 10); counted by each server
                                process on its own
  --user-writes-per-second N    writes (PUT, DELETE) per user, or per address when signed out
                                (default 20), with --user-write-burst N at once (default 60)
  --user-write-bytes-per-second N   bytes of those writes per user (default 262144), with
                                --user-write-byte-burst N at once (default 4194304); past
                                either, 429 with Retry-After; counted per server process
  --trusted-proxy ADDR          a proxy in front of this server (repeat for several): requests
                                from it count as coming from the address it names last in
                                X-Forwarded-For; the header is ignored from anyone else
  --report-threshold N          distinct users whose reports hide a story or comment from
                                everyone but its author and the moderators (default 3)
  --stories-per-minute N --stories-per-day N    stories one user may post (default 3, 30)
  --comments-per-minute N --comments-per-day N  comments one user may post (default 10, 300)
  --smtp-host HOST --smtp-port N (default 587) --smtp-sender ADDRESS
                                the mail server that sends password-reset codes; without
                                a host the board does not reset passwords by e-mail
  --smtp-tls tls|starttls|none  TLS from the start, upgraded (default), or none (only for a
                                relay on this machine); --smtp-ca-file FILE to check it
  --hash-passes N --hash-memory-kib N   password hash cost (default 2 passes, 65536 KiB)
  --hash-threads N              password hashes at once (default 2; each takes the memory above)
  --hash-queue N                more that may wait (default 8); past both, sign-ups and
                                sign-ins answer 503 with Retry-After. Together below
                                --store-threads
  --access-token-seconds N      access token lifetime (default 3600)
  --refresh-token-seconds N     refresh token lifetime (default 2592000)
  --help                        show this text
)";
}

namespace {

using Setter = std::function<Status(const std::string& flag, const std::string& value)>;

// The flags that take a value, each writing its field of options.
std::map<std::string, Setter> ValueFlags(ServerOptions& options) {
  // Builds a setter for a numeric field of whatever type it has. The setter keeps a reference to
  // the field, so the options must stay in place for as long as the table is used; the limits are
  // copied.
  auto number = [](auto& field, auto least, auto most) -> Setter {
    return [&field, least, most](const std::string& flag, const std::string& text) -> Status {
      using T = std::remove_reference_t<decltype(field)>;
      // The limits are cast to the field's own type, so a limit in the table must fit it: 65535 is
      // the largest that works for the uint16_t smtpPort, and 65536 would become 0.
      Result<T> value = ParseNumber<T>(flag, text, static_cast<T>(least), static_cast<T>(most));
      if (!value) return value.error();
      field = *value;
      return Ok();
    };
  };
  // Text is stored unchecked, and an empty value is accepted. Whatever a text field must satisfy
  // is tested later, as CheckCombinations does for smtpTls.
  auto text = [](std::string& field) -> Setter {
    return [&field](const std::string&, const std::string& value) -> Status {
      field = value;
      return Ok();
    };
  };
  auto listen = [&options](const std::string& flag, const std::string& value) -> Status {
    // The last colon separates the port, because an IPv6 address has colons of its own:
    // "[::1]:8080" splits into "[::1]" and "8080". A colon at position 0 means that the address is
    // missing.
    size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0)
      return Error{"--listen needs ADDR:PORT, not \"" + value + "\"."};
    std::string address = value.substr(0, colon);
    // Brackets are taken off so that the stored address is the bare "::1", the form IsLoopback
    // compares with.
    if (address.size() > 2 && address.front() == '[' && address.back() == ']')
      address = address.substr(1, address.size() - 2);
    Result<uint16_t> port = ParseNumber<uint16_t>(flag, value.substr(colon + 1), 0, 65535);
    if (!port) return port.error();
    // Both fields are written after the port has parsed, so a bad port leaves the earlier address
    // and port as they were.
    options.listenAddress = address;
    options.listenPort = *port;
    return Ok();
  };
  // Adds to the list, so repeating the flag gathers several proxies, whereas a repeated number or
  // text flag replaces the earlier value.
  auto trustedProxy = [&options](const std::string&, const std::string& value) -> Status {
    std::optional<std::string> address = ClientAddress::Normalized(value);
    if (!address) return Error{"--trusted-proxy needs an IP address, not \"" + value + "\"."};
    options.trustedProxies.push_back(*address);
    return Ok();
  };
  // Keys are flag names without the leading dashes, since ReadArguments strips them before the
  // lookup. A lower limit of 0 appears where zero has a meaning, such as threads (one per core) or
  // hash-queue (nobody waits); elsewhere a zero is refused. The larger limits are written as
  // shifts or products: 1 << 30 body bytes is 1 GiB, and 4 << 20 KiB of hash memory is 4 GiB.
  return {
      {"listen", listen},
      {"data", text(options.dataDir)},
      {"postgres", text(options.postgresUrl)},
      {"rules", text(options.rulesPath)},
      {"tls-cert", text(options.tlsCertPath)},
      {"tls-key", text(options.tlsKeyPath)},
      {"threads", number(options.threads, 0, 256)},
      {"store-threads", number(options.storeThreads, 1, 256)},
      {"read-connections", number(options.readConnections, 0, 64)},
      {"sqlite-busy-timeout-ms", number(options.sqliteBusyTimeoutMs, 0, 600000)},
      {"max-body-bytes", number(options.maxBodyBytes, 1, 1 << 30)},
      {"max-header-bytes", number(options.maxHeaderBytes, 1024, 1 << 20)},
      {"max-json-depth", number(options.maxJsonDepth, 1, 64)},
      {"request-timeout-ms", number(options.requestTimeoutMs, 1, 3600000)},
      {"idle-timeout-ms", number(options.idleTimeoutMs, 1, 3600000)},
      {"max-connections", number(options.maxConnections, 1, 1000000)},
      {"keep-alive-ms", number(options.keepAliveMs, 10, 3600000)},
      {"auth-attempts-per-minute", number(options.authAttemptsPerMinute, 1, 10000000)},
      {"auth-attempt-burst", number(options.authAttemptBurst, 1, 10000000)},
      {"user-writes-per-second", number(options.userWritesPerSecond, 1, 10000000)},
      {"user-write-burst", number(options.userWriteBurst, 1, 10000000)},
      {"user-write-bytes-per-second", number(options.userWriteBytesPerSecond, 1, 1ULL << 40)},
      {"user-write-byte-burst", number(options.userWriteByteBurst, 1, 1ULL << 40)},
      {"trusted-proxy", trustedProxy},
      {"report-threshold", number(options.reportsToHide, 1, 1000000)},
      {"stories-per-minute", number(options.storiesPerMinute, 1, 1000000)},
      {"stories-per-day", number(options.storiesPerDay, 1, 100000000)},
      {"comments-per-minute", number(options.commentsPerMinute, 1, 1000000)},
      {"comments-per-day", number(options.commentsPerDay, 1, 100000000)},
      {"smtp-host", text(options.smtpHost)},
      {"smtp-port", number(options.smtpPort, 1, 65535)},
      {"smtp-tls", text(options.smtpTls)},
      {"smtp-sender", text(options.smtpSender)},
      {"smtp-ca-file", text(options.smtpCaFile)},
      {"hash-passes", number(options.hashPasses, 1, 100)},
      {"hash-threads", number(options.hashThreads, 1, 256)},
      {"hash-queue", number(options.hashQueue, 0, 100000)},
      {"hash-memory-kib", number(options.hashMemoryKib, 8, 4 << 20)},
      {"access-token-seconds", number(options.accessTokenSeconds, 1, 365LL * 24 * 3600)},
      {"refresh-token-seconds", number(options.refreshTokenSeconds, 1, 10LL * 365 * 24 * 3600)},
  };
}

// Reads "--flag value", "--flag=value" and the flags without a value, in order.
Status ReadArguments(const std::vector<std::string>& args, ServerOptions& options) {
  // The setters in this table refer to the caller's options; the table goes away when this
  // function returns, before Parse hands the options on.
  const std::map<std::string, Setter> withValue = ValueFlags(options);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      // Reading goes on after --help, so a later unknown flag or a failed combination still yields
      // an error instead of the help setting.
      options.help = true;
      continue;
    }
    if (arg == "--insecure-http") {
      options.insecureHttp = true;
      continue;
    }
    if (arg.rfind("--", 0) != 0) return Error{"Unexpected argument \"" + arg + "\"."};
    std::string flag = arg.substr(2);
    std::string value;
    const size_t equals = flag.find('=');
    if (equals != std::string::npos) {
      value = flag.substr(equals + 1);
      flag = flag.substr(0, equals);
    }
    auto found = withValue.find(flag);
    if (found == withValue.end()) return Error{"Unknown option --" + flag + "."};
    // Tests for the '=' and not for an empty value, so "--rules=" sets an empty text and does not
    // swallow the next argument.
    if (equals == std::string::npos) {
      if (i + 1 >= args.size()) return Error{"--" + flag + " needs a value."};
      // The next argument is taken as it is, even if it starts with "--", and stepping i keeps the
      // loop from reading it again as a flag.
      value = args[++i];
    }
    if (Status set = found->second(flag, value); !set) return set.error();
  }
  return Ok();
}

// Refuses combinations that cannot work.
Status CheckCombinations(const ServerOptions& options) {
  // The sum must be strictly smaller, so that at least one store thread is left over. The defaults
  // give 2 + 8 = 10 against 16; lowering --store-threads to 10 alone is refused, as 10 is not
  // below 10.
  if (options.hashThreads + options.hashQueue >= options.storeThreads) {
    return Error{"--hash-threads plus --hash-queue must stay below --store-threads (" +
                 std::to_string(options.storeThreads) +
                 "), so that password work cannot hold every store thread."};
  }
  // Checked even when no SMTP host is set, so a misspelt mode shows at start.
  if (options.smtpTls != "tls" && options.smtpTls != "starttls" && options.smtpTls != "none")
    return Error{"--smtp-tls needs tls, starttls or none, not \"" + options.smtpTls + "\"."};
  if (!options.smtpHost.empty() && options.smtpSender.empty())
    return Error{"--smtp-host needs --smtp-sender, the address the codes come from."};
  // The two sides differ exactly when one path is given without the other; both or neither pass.
  if (options.tlsCertPath.empty() != options.tlsKeyPath.empty())
    return Error{"--tls-cert and --tls-key go together."};
  // Plain HTTP passes on a loopback address or with --insecure-http. This relies on the check
  // above, since UsesTls looks at the certificate path alone.
  if (!options.UsesTls() && !options.insecureHttp && !IsLoopback(options.listenAddress)) {
    return Error{"Refusing plain HTTP on " + options.listenAddress +
                 ": passwords and tokens would cross the network readable. Give --tls-cert and "
                 "--tls-key, or --insecure-http if something in front of this server encrypts."};
  }
  return Ok();
}

}  // namespace

Result<ServerOptions> ServerOptions::Parse(const std::vector<std::string>& args) {
  ServerOptions options;
  if (Status read = ReadArguments(args, options); !read) return read.error();
  if (Status sound = CheckCombinations(options); !sound) return sound.error();
  return options;
}

unsigned ServerOptions::LoopCount() const {
  // hardware_concurrency may return 0 when the count is unknown; max turns that into one loop, so
  // the result is at least 1.
  return threads ? threads : std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace gh
