#include "hunts/SessionExport.h"

#include <fstream>

#include "hunts/SessionStars.h"
#include "hunts/SessionText.h"
#include "platform/core/Log.h"

namespace gh {

namespace {

void Cell(std::string& out, std::string_view text) {
  std::string value(text);
  if (!value.empty() && (value[0] == '=' || value[0] == '+' || value[0] == '-' || value[0] == '@')) {
    value.insert(value.begin(), '\'');
  }
  if (value.find_first_of(",\"\r\n") == std::string::npos) {
    out += value;
    return;
  }
  out += '"';
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

bool WriteFile(const std::filesystem::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace

bool SessionExport::IsValidFolderName(std::string_view name) {
  if (name.empty() || name.size() > 100 || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return name.front() != ' ' && name.back() != ' ';
}

std::string SessionExport::Csv(const JournalContents& contents, const std::set<size_t>& starred) {
  std::string out = "t,tool,kind,starred,what,fields\n";
  char time[32];
  for (size_t i = 0; i < contents.events.size(); ++i) {
    const JournalEvent& e = contents.events[i];
    std::snprintf(time, sizeof time, "%.3f", e.t);
    out += time;
    out += ',';
    Cell(out, e.tool);
    out += ',';
    Cell(out, e.kind);
    out += starred.count(i) ? ",yes," : ",no,";
    Cell(out, SessionText::Describe(e));
    out += ',';
    Cell(out, e.line.Dump());
    out += '\n';
  }
  return out;
}

RecordStatus SessionExport::Export(const SessionStore& store, std::string_view id,
                                   const std::filesystem::path& exports, std::string_view name,
                                   std::filesystem::path* made) {
  if (!IsValidFolderName(name)) {
    return RecordFailure{RecordErrorCode::Invalid,
                         "Name the folder with a plain name (no slashes, not . or ..)"};
  }
  JournalContents contents;
  if (RecordStatus st = store.Read(id, &contents)) return st;
  const auto source = store.SessionFolder(id);
  const auto target = exports / std::string(name);
  std::error_code ec;
  std::filesystem::create_directories(exports, ec);
  if (!std::filesystem::create_directory(target, ec)) {
    if (!ec) return RecordFailure{RecordErrorCode::Conflict, "A folder of that name already exists"};
    Log::Error("Export: cannot create " + target.string() + ": " + ec.message());
    return RecordFailure{ec == std::errc::no_space_on_device ? RecordErrorCode::DiskFull
                                                             : RecordErrorCode::Unavailable,
                         "The export folder cannot be made"};
  }
  const std::set<size_t> starred = SessionStars::Read(source);
  bool ok = true;
  std::filesystem::copy_file(source / SessionStore::JOURNAL_FILE,
                             target / SessionStore::JOURNAL_FILE, ec);
  ok = ok && !ec;
  for (const char* track : {"mix", "mic"}) {
    for (const auto& chunk : store.SoundChunks(id, track)) {
      if (!ok) break;
      std::filesystem::copy_file(chunk, target / chunk.filename(), ec);
      ok = !ec;
    }
  }
  ok = ok && WriteFile(target / "events.csv", Csv(contents, starred));
  ok = ok && WriteFile(target / "summary.txt", SessionText::Summary(contents, starred));
  if (!ok) {
    Log::Error("Export: cannot write into " + target.string() + (ec ? ": " + ec.message() : ""));
    std::filesystem::remove_all(target, ec);
    return RecordFailure{RecordErrorCode::Internal, "The session could not be exported"};
  }
  Log::Info("Export: session " + std::string(id) + " written to " + target.string());
  *made = target;
  return std::nullopt;
}

}  // namespace gh
