// EventStreamParser: splits the bytes of a server-sent event stream into events. Handles lines
// ending in \n, \r\n or \r, comment lines (": keep-alive"), multi-line data, and input that
// arrives cut anywhere. A line longer than MAX_LINE bytes makes Feed fail (the stream is then
// dropped), so a bad server cannot make the client hold unbounded memory.
// Not thread-safe; one parser per stream.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/core/Result.h"

namespace gh {

struct StreamEvent {
  std::string id;
  std::string type;  // "message" when the event names none
  std::string data;
};

class EventStreamParser {
 public:
  static constexpr size_t MAX_LINE = 64 << 20;

  explicit EventStreamParser(std::function<void(const StreamEvent&)> onEvent);

  Status Feed(std::string_view bytes);

 private:
  void Line(std::string_view line);

  std::function<void(const StreamEvent&)> onEvent_;
  std::string pending_;
  bool afterCr_ = false;
  StreamEvent event_;
  bool hasData_ = false;
};

}  // namespace gh
