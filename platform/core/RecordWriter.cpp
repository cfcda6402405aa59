/*
 * Builds the JSON object in one growing string: the constructor opens the brace, Name adds the
 * separator and key, the value follows, and Finish closes the brace and moves the string out.
 */
#include "platform/core/RecordWriter.h"

#include <cstdio>

namespace gh {

void RecordWriter::AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  // Runs of characters that need no escape are appended whole.
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char* escape = nullptr;
    switch (c) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '\t': escape = "\\t"; break;
      case '\b': escape = "\\b"; break;
      case '\f': escape = "\\f"; break;
      default:
        // Without the cast, bytes of 0x80 and above would be negative where char is signed and be
        // escaped as control characters.
        if (static_cast<unsigned char>(c) >= 0x20) continue;
    }
    // For a, b, newline, c this appends "ab" and sets plain to 3; the append after the loop adds
    // "c".
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    if (escape) {
      out += escape;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
      out += escaped;
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

void RecordWriter::Name(std::string_view name) {
  // A length of 1 means only the opening brace is there, so the first member gets no comma.
  if (json_.size() > 1) json_ += ',';
  AppendQuoted(json_, name);
  json_ += ':';
}

RecordWriter& RecordWriter::Text(std::string_view name, std::string_view value) {
  Name(name);
  AppendQuoted(json_, value);
  return *this;
}

RecordWriter& RecordWriter::Integer(std::string_view name, int64_t value) {
  Name(name);
  json_ += std::to_string(value);
  return *this;
}

std::string RecordWriter::Finish() && {
  json_ += '}';
  return std::move(json_);
}

}  // namespace gh
