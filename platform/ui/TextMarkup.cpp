/*
 * Converts between marked-up labels and plain text with bold runs, in one pass each way and
 * without ever failing on malformed markup.
 */
#include "platform/ui/TextMarkup.h"

namespace gh {

void TextMarkup::Parse(std::string_view text, std::string& plain, std::vector<TextRun>& runs) {
  plain.clear();
  runs.clear();
  int depth = 0;
  // Closes the text gathered since the last run, before `depth` changes. Equal boldness extends
  // the last run and an empty stretch adds none, so "a<b></b>b" gives a single run.
  auto mark = [&](bool bold) {
    if (!runs.empty() && runs.back().bold == bold) {
      runs.back().end = plain.size();
    } else if (runs.empty() || runs.back().end < plain.size()) {
      size_t begin = runs.empty() ? 0 : runs.back().end;
      if (begin < plain.size()) runs.push_back({begin, plain.size(), bold});
    }
  };
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 3, "<b>") == 0) {
      mark(depth > 0);
      ++depth;
      i += 3;
    } else if (text.compare(i, 4, "</b>") == 0) {
      mark(depth > 0);
      if (depth > 0) --depth;
      i += 4;
    } else if (text.compare(i, 4, "&lt;") == 0) {
      plain.push_back('<');
      i += 4;
    } else if (text.compare(i, 5, "&amp;") == 0) {
      plain.push_back('&');
      i += 5;
    } else {
      plain.push_back(text[i]);
      ++i;
    }
  }
  mark(depth > 0);
}

std::string TextMarkup::Escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '<') {
      escaped += "&lt;";
    } else if (c == '&') {
      // Without this, a typed "&lt;" would come back from Parse as '<'.
      escaped += "&amp;";
    } else {
      escaped.push_back(c);
    }
  }
  return escaped;
}

}  // namespace gh
