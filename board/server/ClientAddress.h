// ClientAddress: which address a request comes from, for the per-source limits and the sign-in
// throttle. A request whose peer is one of the trusted proxies (--trusted-proxy) is taken as
// coming from the nearest address in its X-Forwarded-For that is not itself a trusted proxy
// (reading the list from its right end, where the proxy appended what it saw); from any other
// peer the header is ignored, since anybody can send one. An entry that is not an address ends
// the walk: what lies left of it cannot be trusted, so the last good address counts.
//
// Addresses are compared in one written form (IPv4 dotted, IPv6 compressed, an IPv4 address
// mapped into IPv6 as IPv4). Immutable after construction; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace gh {

class ClientAddress {
 public:
  // trustedProxies are addresses in any written form; each must pass Normalized.
  explicit ClientAddress(const std::vector<std::string>& trustedProxies);

  // The client's address for a request from peer (already normalized) with the given
  // X-Forwarded-For value (all such headers joined with commas; empty when none).
  std::string Of(const std::string& peer, std::string_view forwardedFor) const;

  // The one written form of an IPv4 or IPv6 address; none when text is not one.
  static std::optional<std::string> Normalized(std::string_view text);

 private:
  std::unordered_set<std::string> trusted_;
};

}  // namespace gh
