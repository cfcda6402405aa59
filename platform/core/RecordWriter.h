// RecordWriter: writes a plain record as one compact JSON object, member by member in the order
// the caller gives them (the record's field order):
//
//   RecordWriter w;
//   w.Text("title", title).Integer("votes", votes);
//   std::string json = std::move(w).Finish();   // {"title":"...","votes":0}
//
// Texts are JSON strings (quotes, backslashes and control characters escaped; other UTF-8 kept
// as it is), integers JSON numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gh {

class RecordWriter {
 public:
  RecordWriter() : json_("{") {}

  RecordWriter& Text(std::string_view name, std::string_view value);
  RecordWriter& Integer(std::string_view name, int64_t value);
  std::string Finish() &&;

  // Appends `text` to `out` as a JSON string, with its quotes.
  static void AppendQuoted(std::string& out, std::string_view text);

 private:
  void Name(std::string_view name);
  std::string json_;
};

}  // namespace gh
