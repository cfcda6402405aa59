#include "board/postgres/PostgresUrl.h"

#include <regex>

namespace gh {

std::string PostgresUrl::Redacted(const std::string& url) {
  std::string text = url;
  // URL form: postgresql://user:password@host/...; the password may also be a query parameter.
  for (const char* scheme : {"postgresql://", "postgres://"}) {
    if (text.rfind(scheme, 0) != 0) continue;
    const size_t start = std::char_traits<char>::length(scheme);
    const size_t end = text.find_first_of("/?", start);
    const size_t at = text.rfind('@', end == std::string::npos ? text.size() : end);
    if (at != std::string::npos && at >= start) {
      const size_t colon = text.find(':', start);
      if (colon != std::string::npos && colon < at) text.replace(colon + 1, at - colon - 1, "***");
    }
    static const std::regex queryPassword("([?&]password=)[^&]*", std::regex::icase);
    return std::regex_replace(text, queryPassword, "$1***");
  }
  // key=value form: password=secret or password='se cret'.
  static const std::regex pairPassword(R"((password\s*=\s*)('(?:[^'\\]|\\.)*'|\S+))",
                                       std::regex::icase);
  return std::regex_replace(text, pairPassword, "$1***");
}

}  // namespace gh
