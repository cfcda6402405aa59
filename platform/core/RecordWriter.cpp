#include "platform/core/RecordWriter.h"

#include <cstdio>

namespace gh {

void RecordWriter::AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void RecordWriter::Name(std::string_view name) {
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
