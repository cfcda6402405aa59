#include "platform/record/JournalReader.h"

#include <fstream>
#include <iterator>
#include <string_view>

#include "platform/core/Log.h"

namespace gh {

namespace {

constexpr std::string_view ALIVE_TAIL = ",\"tool\":\"session\",\"kind\":\"alive\"}";

std::string TextMember(const Json& object, std::string_view key) {
  const Json* v = object.Find(key);
  return v && v->isString() ? v->asString() : std::string();
}

bool ReadHeader(std::string_view text, JournalHeader* header) {
  auto parsed = Json::Parse(text);
  if (!parsed.ok() || !parsed->isObject()) return false;
  const Json* version = parsed->Find("journal");
  if (!version || !version->isNumber()) return false;
  header->session = TextMember(*parsed, "session");
  header->name = TextMember(*parsed, "name");
  header->place = TextMember(*parsed, "place");
  header->soundFormat = TextMember(*parsed, "sound");
  const Json* started = parsed->Find("startedUnixMs");
  header->startedUnixMs = started && started->isNumber() ? static_cast<int64_t>(started->asNumber()) : 0;
  return true;
}

// The time of an "alive" line, read without the JSON parser (they are most of a quiet night).
bool ReadAlive(std::string_view line, double* t) {
  if (line.size() <= ALIVE_TAIL.size() + 5 || line.substr(0, 5) != "{\"t\":" ||
      line.substr(line.size() - ALIVE_TAIL.size()) != ALIVE_TAIL) {
    return false;
  }
  const std::string number(line.substr(5, line.size() - 5 - ALIVE_TAIL.size()));
  char* end = nullptr;
  *t = std::strtod(number.c_str(), &end);
  return end && *end == 0;
}

}  // namespace

RecordStatus ReadJournal(const std::filesystem::path& file, JournalContents* out) {
  *out = JournalContents{};
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    Log::Warning("Journal: cannot read " + file.string());
    return RecordFailure{RecordErrorCode::NotFound, "The session was not found"};
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {  // torn last line
      ++out->skippedLines;
      break;
    }
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (first) {
      first = false;
      if (!ReadHeader(line, &out->header)) {
        Log::Warning("Journal: no header in " + file.string());
        return RecordFailure{RecordErrorCode::Invalid, "The session file is damaged"};
      }
      continue;
    }
    double t = 0.0;
    if (ReadAlive(line, &t)) {
      out->length = std::max(out->length, t);
      continue;
    }
    auto parsed = Json::Parse(line);
    const Json* time = parsed.ok() && parsed->isObject() ? parsed->Find("t") : nullptr;
    if (!time || !time->isNumber()) {
      ++out->skippedLines;
      continue;
    }
    JournalEvent event;
    event.t = time->asNumber();
    event.tool = TextMember(*parsed, "tool");
    event.kind = TextMember(*parsed, "kind");
    out->length = std::max(out->length, event.t);
    if (event.tool == "session" && event.kind == "ended") {
      out->state = SessionState::Ended;
      out->endReason = TextMember(*parsed, "reason");
      continue;
    }
    if (event.tool == "session" && event.kind == "interrupted") {
      out->state = SessionState::Interrupted;
      continue;
    }
    event.line = std::move(*parsed);
    out->events.push_back(std::move(event));
  }
  if (first) {
    Log::Warning("Journal: empty file " + file.string());
    return RecordFailure{RecordErrorCode::Invalid, "The session file is damaged"};
  }
  if (out->skippedLines > 0) {
    Log::Warning("Journal: " + std::to_string(out->skippedLines) + " damaged lines ignored in " +
                 file.string());
  }
  return std::nullopt;
}

}  // namespace gh
