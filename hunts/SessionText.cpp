/*
 * Puts journal events and session summaries into words. Small helpers read an event's JSON fields
 * and fall back to an empty or zero value, Describe builds a phrase for one event from them, and
 * Summary and StoryBody join those phrases with Clock and ToolName. Nothing is kept between calls
 * but a fixed table of tool names, and the input is never changed.
 */
#include "hunts/SessionText.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>

#include "platform/core/DateTime.h"

namespace gh {

namespace {

// One decimal, rounded: 98.44 becomes 98.4 and 3 becomes 3.0.
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

std::string Text(const JournalEvent& e, const char* key) {
  // A missing field and one of another type both give an empty text, so a journal line with odd
  // fields still yields a description.
  const Json* v = e.line.Find(key);
  return v && v->isString() ? v->asString() : std::string();
}

double Num(const JournalEvent& e, const char* key) {
  // Falls back to 0.0 in the same way, so a missing number is described as 0.0 and cannot be told
  // from a real zero.
  const Json* v = e.line.Find(key);
  return v && v->isNumber() ? v->asNumber() : 0.0;
}

bool Flag(const JournalEvent& e, const char* key) {
  const Json* v = e.line.Find(key);
  return v && v->isBool() && v->asBool();
}

std::string OnOff(bool on) { return on ? "on" : "off"; }

std::string StartedUtc(int64_t unixMs) {
  // Whole seconds are enough here, so the milliseconds are dropped. In the result tm_year counts
  // from 1900 and tm_mon from 0, hence the additions below.
  const std::tm t = DateTime::Utc(unixMs / 1000);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

}  // namespace

std::string SessionText::Clock(double seconds) {
  // Fractions are dropped, not rounded. Negative values become 0, and so does NaN, since its
  // comparison with 0 is false.
  const int64_t s = seconds > 0 ? static_cast<int64_t>(seconds) : 0;
  char text[32];
  // 3723 seconds give 3723 / 3600 = 1, 62 % 60 = 2 and 3723 % 60 = 3, so 1:02:03. Below an hour
  // the minutes are not padded: 123 gives 2:03.
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
  }
  return text;
}

std::string SessionText::ToolName(const std::string& tool) {
  static const std::map<std::string, std::string> NAMES = {
      {"spiritbox", "Spirit box"}, {"wordgen", "Word generator"}, {"rods", "Dowsing rods"},
      {"rodstest", "Rod test rig"}, {"catball", "Cat ball"},      {"portal", "Portal"},
      {"camera", "Camera view"},    {"note", "Note"},             {"session", "Session"}};
  auto it = NAMES.find(tool);
  return it == NAMES.end() ? tool : it->second;
}

std::string SessionText::Describe(const JournalEvent& e) {
  const std::string& k = e.kind;
  // Tested before the tool, so opening and closing read the same for each of them; the tests below
  // then depend on the tool.
  if (k == "opened") return "Opened";
  if (k == "closed") return "Closed";
  if (e.tool == "note") return Text(e, "text");
  if (e.tool == "spiritbox") {
    if (k == "jump") return "Jump to " + Number(Num(e, "frequency"));
    if (k == "power") return "Turned " + OnOff(Flag(e, "on"));
    if (k == "band") return "Band " + Text(e, "band");
    if (k == "speed") return "Speed " + Number(Num(e, "speed"));
    if (k == "direction") return Flag(e, "forward") ? "Sweeping forward" : "Sweeping backward";
  }
  if (e.tool == "wordgen" && k == "word") return "Word: " + Text(e, "text");
  if (e.tool == "rods") {
    if (k == "check") {
      // A check with heard true, loudness 0.52 and threshold 0.3 reads Heard (0.5 of 0.3).
      return std::string(Flag(e, "heard") ? "Heard" : "Quiet") + " (" + Number(Num(e, "loudness")) +
             " of " + Number(Num(e, "threshold")) + ")";
    }
    if (k == "motion") return "Motion " + Text(e, "motion");
  }
  if (e.tool == "catball" && k == "alert") return Flag(e, "on") ? "Alert began" : "Alert ended";
  if (e.tool == "portal") {
    if (k == "portal") return "Portal " + OnOff(Flag(e, "on"));
    if (k == "reverb") return "Reverb " + OnOff(Flag(e, "on"));
  }
  if (e.tool == "camera" && k == "view") return "View opened";
  // Tools and kinds without wording of their own end up here and show the raw kind, so a new kind
  // of event needs no change to be listed.
  return k;
}

std::string SessionText::State(SessionState state) {
  switch (state) {
    case SessionState::Ended: return "Ended";
    case SessionState::Interrupted: return "Interrupted";
    case SessionState::Running: return "Recording";
  }
  // Reached only for a value outside the enumeration. With no default case, a compiler can warn
  // when a state is added and not handled.
  return "";
}

std::string SessionText::ListLine(const SessionSummary& s) {
  std::string line;
  // The separator comes with the place, so a line without one starts directly with the date.
  if (!s.place.empty()) line = s.place + " \xC2\xB7 ";
  line += DateTime::MonthDay(DateTime::Utc(s.startedUnixMs / 1000));
  line += " \xC2\xB7 " + Clock(s.length);
  line += " \xC2\xB7 " + std::to_string(s.events) + (s.events == 1 ? " event" : " events");
  // A normal end is left unsaid; only a session that is interrupted or still running gets its
  // state added.
  if (s.state != SessionState::Ended) line += " \xC2\xB7 " + State(s.state);
  return line;
}

std::string SessionText::Summary(const JournalContents& c, const std::set<size_t>& starred) {
  std::string out = "Hunt: " + c.header.name + "\n";
  if (!c.header.place.empty()) out += "Place: " + c.header.place + "\n";
  out += "Started: " + StartedUtc(c.header.startedUnixMs) + "\n";
  out += "Length: " + Clock(c.length) + "\n";
  out += "State: " + State(c.state) + "\n";
  out += "Events: " + std::to_string(c.events.size()) + "\n";
  std::map<std::string, int> byTool;
  // A tool's count starts at zero on its first event. The map orders the lines by tool id, not by
  // the name shown to people.
  for (const auto& e : c.events) ++byTool[e.tool];
  for (const auto& [tool, n] : byTool) out += "  " + ToolName(tool) + ": " + std::to_string(n) + "\n";
  out += "Starred:\n";
  for (size_t i : starred) {
    // The indices come from a file apart from the journal and may point past its end, so they are
    // checked before the events are accessed.
    if (i >= c.events.size()) continue;
    const auto& e = c.events[i];
    out += "  " + Clock(e.t) + "  " + ToolName(e.tool) + ": " + Describe(e) + "\n";
  }
  out += "Notes:\n";
  for (const auto& e : c.events) {
    // Notes are listed in journal order whether starred or not, so a starred note appears under
    // both headings.
    if (e.tool == "note") out += "  " + Clock(e.t) + "  " + Describe(e) + "\n";
  }
  return out;
}

// A shorter form of Summary for sharing: no start time, state, counts or list of notes, and the
// heading for stars is left out when the set is empty.
std::string SessionText::StoryBody(const JournalContents& c, const std::set<size_t>& starred) {
  std::string out = "Hunt: " + c.header.name + "\n";
  if (!c.header.place.empty()) out += "Place: " + c.header.place + "\n";
  out += "Length: " + Clock(c.length) + "\n";
  if (!starred.empty()) out += "\nStarred moments:\n";
  for (size_t i : starred) {
    if (i >= c.events.size()) continue;
    const auto& e = c.events[i];
    out += Clock(e.t) + "  " + ToolName(e.tool) + ": " + Describe(e) + "\n";
  }
  return out;
}

}  // namespace gh
