/*
 * Turns a clip name into the URL the decoder opens and the protocols it may use, or into an error.
 * Parse() takes one of three paths: an absolute path goes straight to LocalFile(), a file URL has
 * its host checked and its path percent-decoded first, and a network URL is matched against a
 * fixed table and passed on as written. Nothing is opened here, so a missing file goes unnoticed.
 */
#include "platform/media/MediaLocation.h"

#include <array>
#include <cctype>

namespace gh {
namespace {

struct NetworkScheme {
  std::string_view scheme;
  std::string_view protocols;
};

// The lists also name the transports a scheme runs on, such as tcp and tls for https, because
// FFmpeg checks those inner opens too. None of them holds "file".
constexpr std::array<NetworkScheme, 5> NETWORK_SCHEMES = {{
    {"http", "http,https,tcp,tls,crypto"},
    {"https", "http,https,tcp,tls,crypto"},
    {"rtsp", "rtsp,rtp,udp,tcp,tls"},
    {"rtmp", "rtmp,tcp"},
    {"rtmps", "rtmps,rtmp,tcp,tls"},
}};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be present: for a "%4" that ends the text, hi and then lo become -1, and
    // nothing past the end is read. For "%20", 2 * 16 + 0 gives 32, a space.
    const int hi = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
    const int lo = hi >= 0 ? HexValue(text[i + 2]) : -1;
    if (lo < 0) return Error{"bad %-escape"};
    const char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return Error{"a NUL character in the path"};
    out += c;
    i += 2;
  }
  return out;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Result<MediaLocation> LocalFile(std::string path, std::string_view original) {
  if (path.empty() || path[0] != '/') {
    return Error{"clip \"" + std::string(original) + "\" is not an absolute path or URL"};
  }
  if (path.find('\0') != std::string::npos) {
    return Error{"clip \"" + std::string(original) + "\" holds a NUL character"};
  }
  // The "file:" prefix keeps a path containing ':' from being read as another protocol.
  return MediaLocation{"file:" + path, "file", false};
}

}  // namespace

Result<MediaLocation> MediaLocation::Parse(std::string_view text) {
  if (text.empty()) return Error{"no clip given"};
  if (text[0] == '/') return LocalFile(std::string(text), text);

  const size_t colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) {
    return Error{"clip \"" + std::string(text) + "\" is not an absolute path or URL"};
  }
  const std::string scheme = Lower(text.substr(0, colon));
  const std::string_view rest = text.substr(colon + 3);
  if (scheme == "file") {
    const size_t slash = rest.find('/');
    const std::string host = Lower(rest.substr(0, slash));
    if (slash == std::string_view::npos || (!host.empty() && host != "localhost")) {
      return Error{"file URL \"" + std::string(text) + "\" does not name a file on this device"};
    }
    // The slash stays in the path, since LocalFile() accepts only absolute ones.
    auto path = PercentDecode(rest.substr(slash));
    if (!path.ok()) return Error{"file URL \"" + std::string(text) + "\": " + path.message()};
    return LocalFile(std::move(*path), text);
  }
  for (const NetworkScheme& s : NETWORK_SCHEMES) {
    if (scheme != s.scheme) continue;
    if (rest.empty() || rest[0] == '/') {
      return Error{"URL \"" + std::string(text) + "\" names no host"};
    }
    for (char c : text) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
        return Error{"URL \"" + std::string(text) + "\" holds a control character"};
      }
    }
    return MediaLocation{std::string(text), std::string(s.protocols), true};
  }
  return Error{"clip \"" + std::string(text) + "\" uses the unsupported scheme \"" + scheme +
               "\" (allowed: absolute paths, file, http, https, rtsp, rtmp, rtmps)"};
}

}  // namespace gh
