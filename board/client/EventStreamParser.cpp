/*
 * Feed gathers bytes into pending_ and passes each finished line to Line, which fills event_ field
 * by field and hands it out at a blank line. All progress lives in members, so a chunk may end
 * anywhere.
 */
#include "board/client/EventStreamParser.h"

namespace gh {

EventStreamParser::EventStreamParser(std::function<void(const StreamEvent&)> onEvent)
    : onEvent_(std::move(onEvent)) {}

Status EventStreamParser::Feed(std::string_view bytes) {
  for (char c : bytes) {
    // A \r already ended the line, so a \n right after it, even in the next chunk, must not count
    // as a blank line and end the event early.
    if (afterCr_) {
      afterCr_ = false;
      if (c == '\n') continue;  // the second half of \r\n
    }
    if (c == '\n' || c == '\r') {
      afterCr_ = c == '\r';
      Line(pending_);
      pending_.clear();
      continue;
    }
    pending_ += c;
    if (pending_.size() > MAX_LINE) return Error{"The event stream sent a line that is too long."};
  }
  return Ok();
}

void EventStreamParser::Line(std::string_view line) {
  if (line.empty()) {
    if (hasData_) {
      if (event_.type.empty()) event_.type = "message";
      onEvent_(event_);
    }
    // The id is kept: a later event without an id line carries the last one seen.
    event_.type.clear();
    event_.data.clear();
    hasData_ = false;
    return;
  }
  if (line.front() == ':') return;
  size_t colon = line.find(':');
  std::string_view field = line.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (field == "data") {
    if (hasData_) event_.data += '\n';
    event_.data += value;
    hasData_ = true;
  } else if (field == "event") {
    event_.type = value;
  } else if (field == "id") {
    if (value.find('\0') == std::string_view::npos) event_.id = value;
  }
}

}  // namespace gh
