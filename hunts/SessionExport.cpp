/*
 * Turns a stored session into a list of named entries, each a file to copy or content made in
 * memory, and writes that list out as a folder or a zip. The three exports share Prepare, which
 * checks the name and has Gather read the session before it touches the disk, so an unreadable
 * session creates nothing. Export then copies entry by entry into a new folder, while the zip
 * forms hand the list to WriteZip.
 */
#include "hunts/SessionExport.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <variant>
#include <vector>

#include "hunts/SessionStars.h"
#include "hunts/SessionText.h"
#include "platform/core/Log.h"
#include "platform/record/PngEncoder.h"
#include "platform/record/SpectrogramPicture.h"
#include "platform/record/SoundTrackRecorder.h"
#include "platform/record/TrackOverview.h"
#include "platform/record/ZipWriter.h"

namespace gh {

namespace {

// Appends one CSV field. The apostrophe goes in before the test for quoting, so both can apply:
// =1,"x" is written as "'=1,""x""". Text without a comma, quote or line break is appended bare,
// and an empty text adds nothing.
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

// One file of an export: copied from the session's folder, or made here.
struct Entry {
  std::string name;
  // A path is read only when the entry is written; a string already holds the finished bytes, be
  // they text or PNG.
  std::variant<std::filesystem::path, std::string> content;
};

// Binary mode keeps line ends as they are on each platform. The flush comes before the test so
// that an error in writing buffered bytes is still seen.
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
    // The cast matters where char is signed: bytes of UTF-8 letters would be negative there, fall
    // below 0x20 and be refused as control characters.
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return name.front() != ' ' && name.back() != ' ';
}

std::string SessionExport::Csv(const JournalContents& contents, const std::set<size_t>& starred) {
  std::string out = "t,tool,kind,starred,what,fields\n";
  char time[32];
  // Counted by index because starred holds positions in this list. An event at 12.5 seconds begins
  // its row with 12.500.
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
    // The whole event as JSON. Its quotes make Cell wrap the field and double each of them, so it
    // stays one column.
    Cell(out, e.line.Dump());
    out += '\n';
  }
  return out;
}

namespace {

// Collects the entries in the order they will be written. The journal is read first, so a session
// that fails to read returns before any entry is added.
RecordStatus Gather(const SessionStore& store, std::string_view id, std::vector<Entry>* entries) {
  JournalContents contents;
  if (RecordStatus st = store.Read(id, &contents)) return st;
  const auto source = store.SessionFolder(id);
  const std::set<size_t> starred = SessionStars::Read(source);
  entries->push_back({SessionStore::JOURNAL_FILE, source / SessionStore::JOURNAL_FILE});
  for (const char* track : {"mix", "mic"}) {
    for (const auto& chunk : store.SoundChunks(id, track)) {
      entries->push_back({chunk.filename().string(), chunk});
    }
  }
  entries->push_back({"events.csv", SessionExport::Csv(contents, starred)});
  const auto mic = store.SoundChunks(id, "mic");
  if (!mic.empty()) {
    // 90.1 seconds give 360.4, rounded up to 361 columns, and a length of zero still gives one.
    // Beyond 2048 seconds the cap of 8192 holds, and each column then covers more than a quarter
    // of a second.
    const int columns = std::clamp(
        static_cast<int>(std::ceil(contents.length * SessionExport::SPECTROGRAM_COLUMNS_PER_SECOND)),
        1, SessionExport::MAX_SPECTROGRAM_COLUMNS);
    const TrackOverview overview = TrackOverview::Compute(mic, SoundTrackOptions{}.chunkSeconds,
                                                          contents.length, columns, true);
    std::vector<uint8_t> rgba;
    SpectrogramPicture::Draw(overview, SessionExport::SPECTROGRAM_HEIGHT, &rgba);
    std::vector<uint8_t> png;
    // The width and height must be those the pixels were drawn with: columns went into the
    // overview, and the height into Draw.
    if (RecordStatus st = PngEncoder::Encode(rgba, columns, SessionExport::SPECTROGRAM_HEIGHT, &png)) {
      return st;
    }
    entries->push_back({"spectrogram.png", std::string(png.begin(), png.end())});
  }
  entries->push_back({"summary.txt", SessionText::Summary(contents, starred)});
  return std::nullopt;
}

// The checks both forms make first: a plain name, the session's files, the exports folder.
RecordStatus Prepare(const SessionStore& store, std::string_view id,
                     const std::filesystem::path& exports, std::string_view name,
                     std::vector<Entry>* entries) {
  // Checked before the name is joined to any path, since a name with a separator could lead out of
  // the exports folder.
  if (!SessionExport::IsValidFolderName(name)) {
    return RecordFailure{RecordErrorCode::Invalid, SessionExport::NAME_REFUSED};
  }
  if (RecordStatus st = Gather(store, id, entries)) return st;
  std::error_code ec;
  std::filesystem::create_directories(exports, ec);
  return std::nullopt;
}

RecordStatus ExportFailed() {
  return RecordFailure{RecordErrorCode::Internal, "The session could not be exported"};
}

}  // namespace

RecordStatus SessionExport::Export(const SessionStore& store, std::string_view id,
                                   const std::filesystem::path& exports, std::string_view name,
                                   std::filesystem::path* made) {
  std::vector<Entry> entries;
  if (RecordStatus st = Prepare(store, id, exports, name, &entries)) return st;
  const auto target = exports / std::string(name);
  std::error_code ec;
  // The call gives false without an error when the folder is already there, which tells a taken
  // name from a real failure.
  if (!std::filesystem::create_directory(target, ec)) {
    if (!ec) return RecordFailure{RecordErrorCode::Conflict, "A folder of that name already exists"};
    Log::Error("Export: cannot create " + target.string() + ": " + ec.message());
    return RecordFailure{ec == std::errc::no_space_on_device ? RecordErrorCode::DiskFull
                                                             : RecordErrorCode::Unavailable,
                         "The export folder cannot be made"};
  }
  bool ok = true;
  for (const Entry& e : entries) {
    if (const auto* file = std::get_if<std::filesystem::path>(&e.content)) {
      ok = std::filesystem::copy_file(*file, target / e.name, ec) && !ec;
    } else {
      ok = WriteFile(target / e.name, std::get<std::string>(e.content));
    }
    if (!ok) break;
  }
  if (!ok) {
    // Logged before the removal, because remove_all reuses ec and would overwrite the cause. The
    // folder was created by this call, so nothing older is deleted with it.
    Log::Error("Export: cannot write into " + target.string() + (ec ? ": " + ec.message() : ""));
    std::filesystem::remove_all(target, ec);
    return ExportFailed();
  }
  Log::Info("Export: session " + std::string(id) + " written to " + target.string());
  *made = target;
  return std::nullopt;
}

namespace {

// Writes the zip of `entries` as `target` (which must not exist yet), the folder <name>/ in it.
RecordStatus WriteZip(std::vector<Entry>& entries, const std::filesystem::path& target,
                      std::string_view name) {
  RecordFailure failure;
  auto zip = ZipWriter::Create(target, &failure);
  if (!zip) return failure;
  // Each entry goes under this prefix, so the name trip gives trip/events.csv and unpacking makes
  // a single folder.
  const std::string folder = std::string(name) + "/";
  for (Entry& e : entries) {
    // The sound and the picture are compressed already; the texts are not.
    RecordStatus st;
    if (const auto* file = std::get_if<std::filesystem::path>(&e.content)) {
      st = zip->AddFile(folder + e.name, *file, e.name == SessionStore::JOURNAL_FILE);
    } else {
      // The content is handed over by move, so the entries are spent afterwards and the list
      // cannot be written a second time.
      st = zip->Add(folder + e.name, std::move(std::get<std::string>(e.content)),
                    e.name != "spectrogram.png");
    }
    if (st) return st;
  }
  return zip->Finish();
}

}  // namespace

RecordStatus SessionExport::ExportZip(const SessionStore& store, std::string_view id,
                                      const std::filesystem::path& exports, std::string_view name,
                                      std::filesystem::path* made) {
  std::vector<Entry> entries;
  if (RecordStatus st = Prepare(store, id, exports, name, &entries)) return st;
  // The ending is appended to the text and not set as an extension, so a.b becomes a.b.zip and
  // keeps its dot.
  const auto target = exports / (std::string(name) + ".zip");
  if (RecordStatus st = WriteZip(entries, target, name)) return st;
  Log::Info("Export: session " + std::string(id) + " written to " + target.string());
  *made = target;
  return std::nullopt;
}

RecordStatus SessionExport::ExportZipAs(const SessionStore& store, std::string_view id,
                                        const std::filesystem::path& file, std::string_view name) {
  std::vector<Entry> entries;
  if (RecordStatus st = Prepare(store, id, file.parent_path(), name, &entries)) return st;
  // Placed in the same folder so that the final rename stays within one file system. For trip.zip
  // and the id s1 it is .trip.zip.part-s1.
  const std::filesystem::path temporary =
      file.parent_path() / ("." + file.filename().string() + ".part-" + std::string(id));
  std::error_code ec;
  // A leftover from an export that was cut short would have the same name, and WriteZip needs a
  // target that does not exist yet.
  std::filesystem::remove(temporary, ec);
  if (RecordStatus st = WriteZip(entries, temporary, name)) {
    std::filesystem::remove(temporary, ec);
    return st;
  }
  // Only this step touches the chosen file, replacing it in one go once the zip is finished; each
  // failure before it removes just the temporary one.
  std::filesystem::rename(temporary, file, ec);
  if (ec) {
    Log::Error("Export: cannot put the zip at " + file.string() + ": " + ec.message());
    std::filesystem::remove(temporary, ec);
    return ExportFailed();
  }
  Log::Info("Export: session " + std::string(id) + " written to " + file.string());
  return std::nullopt;
}

}  // namespace gh
