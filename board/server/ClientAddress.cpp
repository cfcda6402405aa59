/*
 * Rewrites address text into one spelling through inet_pton and inet_ntop, so a plain string
 * lookup in the trusted set is enough while walking a forwarding list.
 */
#include "board/server/ClientAddress.h"

#include <arpa/inet.h>

#include <cstring>

namespace gh {

ClientAddress::ClientAddress(const std::vector<std::string>& trustedProxies) {
  for (const std::string& proxy : trustedProxies)
    if (std::optional<std::string> address = Normalized(proxy)) trusted_.insert(*address);
}

std::optional<std::string> ClientAddress::Normalized(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // [::1] becomes ::1, but [::1]:80 keeps its brackets and fails to parse below.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  // inet_pton needs a terminating null, which a string_view does not promise.
  const std::string copy(text);
  char written[INET6_ADDRSTRLEN];
  in_addr v4{};
  if (inet_pton(AF_INET, copy.c_str(), &v4) == 1) {
    inet_ntop(AF_INET, &v4, written, sizeof written);
    return std::string(written);
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, copy.c_str(), &v6) != 1) return std::nullopt;
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(&v4, v6.s6_addr + 12, 4);
    inet_ntop(AF_INET, &v4, written, sizeof written);
  } else {
    inet_ntop(AF_INET6, &v6, written, sizeof written);
  }
  return std::string(written);
}

std::string ClientAddress::Of(const std::string& peer, std::string_view forwardedFor) const {
  if (trusted_.empty() || !trusted_.count(peer)) return peer;
  std::string client = peer;
  while (!forwardedFor.empty()) {
    const size_t comma = forwardedFor.rfind(',');
    const std::string_view entry =
        comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1);
    forwardedFor =
        comma == std::string_view::npos ? std::string_view() : forwardedFor.substr(0, comma);
    std::optional<std::string> address = Normalized(entry);
    if (!address) break;
    client = *address;
    if (!trusted_.count(client)) break;
  }
  return client;
}

}  // namespace gh
