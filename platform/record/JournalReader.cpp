/*
 * Reads a whole journal into memory and sorts its lines into a JournalContents. ReadJournal splits
 * the text at line feeds, gives the first line to ReadHeader and tries each later one with
 * ReadAlive, the cheap check, before ReadEvent parses it. ReadEvent brings both line forms to one
 * object, so the code after it reads members the same way for either. A file that cannot be opened
 * or has no good first line ends in a failure; a bad later line is counted and passed over.
 */
#include "platform/record/JournalReader.h"

#include <fstream>
#include <iterator>
#include <string_view>

#include "platform/core/Log.h"

namespace gh {

namespace {

// The tails of an "alive" line in the compact form and in the object form of version 1.
constexpr std::string_view ALIVE_TAIL = ",\"session\",\"alive\"]";
constexpr std::string_view ALIVE_TAIL_V1 = ",\"tool\":\"session\",\"kind\":\"alive\"}";

std::string TextMember(const Json& object, std::string_view key) {
  const Json* v = object.Find(key);
  return v && v->isString() ? v->asString() : std::string();
}

bool ReadHeader(std::string_view text, JournalHeader* header) {
  auto parsed = Json::Parse(text);
  if (!parsed.ok() || !parsed->isObject()) return false;
  const Json* version = parsed->Find("journal");
  // The version's value is not checked: each later line's own form tells how to read it.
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
  const bool compact = !line.empty() && line[0] == '[';
  const std::string_view head = compact ? "[" : "{\"t\":";
  const std::string_view tail = compact ? ALIVE_TAIL : ALIVE_TAIL_V1;
  // The <= leaves at least one character for the number and keeps head and tail from overlapping
  // in a short line.
  if (line.size() <= head.size() + tail.size() || line.substr(0, head.size()) != head ||
      line.substr(line.size() - tail.size()) != tail) {
    return false;
  }
  // strtod needs a closing zero, which a view into the file's text lacks, hence the copy. From
  // [2.000,"session","alive"] it takes 2.000, and the number must be used up to its last
  // character.
  const std::string number(line.substr(head.size(), line.size() - head.size() - tail.size()));
  char* end = nullptr;
  *t = std::strtod(number.c_str(), &end);
  return end && *end == 0;
}

// An event line as one object {"t":..,"tool":..,"kind":.., fields...}: the object form as it
// stands, the compact form [t,"tool","kind",{fields}] turned into it. False for anything else.
bool ReadEvent(std::string_view line, Json* out) {
  auto parsed = Json::Parse(line);
  if (!parsed.ok()) return false;
  if (parsed->isObject()) {
    const Json* time = parsed->Find("t");
    if (!time || !time->isNumber()) return false;
    *out = std::move(*parsed);
    return true;
  }
  if (!parsed->isArray()) return false;
  Json::Array& a = parsed->items();
  // Three items when the event has no fields, four when it has; checking the types here is what
  // lets the moves below go ahead untested.
  if (a.size() < 3 || a.size() > 4 || !a[0].isNumber() || !a[1].isString() || !a[2].isString() ||
      (a.size() == 4 && !a[3].isObject())) {
    return false;
  }
  Json::Object object;
  object.reserve(3 + (a.size() == 4 ? a[3].members().size() : 0));
  // [1.250,"spiritbox","jump",{"frequency":98.4}] becomes an object with t, tool, kind and then
  // frequency, the order of the object form.
  object.emplace_back("t", std::move(a[0]));
  object.emplace_back("tool", std::move(a[1]));
  object.emplace_back("kind", std::move(a[2]));
  if (a.size() == 4) {
    for (auto& m : a[3].members()) object.push_back(std::move(m));
  }
  *out = Json(std::move(object));
  return true;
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
    Json parsed;
    if (!ReadEvent(line, &parsed)) {
      ++out->skippedLines;
      continue;
    }
    JournalEvent event;
    // Find cannot give null here: ReadEvent accepts a line only when it has a numeric t.
    event.t = parsed.Find("t")->asNumber();
    event.tool = TextMember(parsed, "tool");
    event.kind = TextMember(parsed, "kind");
    out->length = std::max(out->length, event.t);
    // The closing lines set the state and do not enter events, though their times still count
    // towards the length.
    if (event.tool == "session" && event.kind == "ended") {
      out->state = SessionState::Ended;
      out->endReason = TextMember(parsed, "reason");
      continue;
    }
    if (event.tool == "session" && event.kind == "interrupted") {
      out->state = SessionState::Interrupted;
      continue;
    }
    // Moved last, since the texts above are read out of parsed.
    event.line = std::move(parsed);
    out->events.push_back(std::move(event));
  }
  // Still true when the text is empty or holds only an unfinished line, as a header counts only
  // once its line feed is there.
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
