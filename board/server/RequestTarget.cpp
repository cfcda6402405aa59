/*
 * Splits a request target at its first '?' into a path and a query, then cuts the path at '/' and
 * the query at '&' and '='. Decoding comes after the cutting, so an escaped separator stays data
 * inside its piece. The first bad piece ends the parse with its error and no partial result is
 * returned.
 */
#include "board/server/RequestTarget.h"

namespace gh {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one piece that has already been cut out. With plusIsSpace, '+' turns into a blank, as in
// form-encoded queries; path segments pass false and keep it.
Result<std::string> Decode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // An escape needs two characters after the '%': "%41" has index 2 within its size of 3 and
      // gives 4 * 16 + 1 = 65, 'A', while "%4" is refused.
      int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
      int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
      if (i + 2 >= text.size() || high < 0 || low < 0)
        return Error{"The address has a bad percent escape."};
      c = static_cast<char>(high * 16 + low);
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      c = ' ';
    }
    // Tested after decoding, so a raw NUL and "%00" are both refused.
    if (c == '\0') return Error{"The address holds a NUL character."};
    out += c;
  }
  return out;
}

}  // namespace

Result<RequestTarget> RequestTarget::Parse(std::string_view target) {
  if (target.empty() || target.front() != '/')
    return Error{"The request target must be a path starting with '/'."};
  RequestTarget parsed;
  std::string_view path = target;
  std::string_view query;
  if (size_t mark = target.find('?'); mark != std::string_view::npos) {
    path = target.substr(0, mark);
    query = target.substr(mark + 1);
  }
  path.remove_prefix(1);
  for (;;) {
    // Without a further slash, substr takes the whole rest as the last segment; "/" alone thus
    // gives one empty segment.
    size_t slash = path.find('/');
    Result<std::string> segment = Decode(path.substr(0, slash), false);
    if (!segment) return segment.error();
    parsed.segments.push_back(std::move(segment).value());
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    // Cut at the first '=', so "a=b=c" gives a the value "b=c"; a bare "a" gets an empty value.
    size_t equals = pair.find('=');
    Result<std::string> name = Decode(pair.substr(0, equals), true);
    if (!name) return name.error();
    Result<std::string> value =
        Decode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1),
               true);
    if (!value) return value.error();
    // Duplicates are found by decoded name, so "a=1&%61=2" is refused too.
    if (!parsed.query.emplace(std::move(name).value(), std::move(value).value()).second)
      return Error{"A query parameter is given twice."};
  }
  return parsed;
}

std::optional<std::string> RequestTarget::Param(const std::string& name) const {
  auto found = query.find(name);
  if (found == query.end()) return std::nullopt;
  return found->second;
}

}  // namespace gh
