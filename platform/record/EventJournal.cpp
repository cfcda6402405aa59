/*
 * Turns session events into lines of JSON text and appends them to one open file. Create starts a
 * file with its header line, and OpenForAppend takes up an old one after cutting it back to its
 * last line feed; both hand back a journal that owns the descriptor. Create and Append build their
 * text in the shared line_ buffer, and WriteLine hands it to the system, adding to bytes_ only
 * once the whole line is out. The first failed write or sync stays in failed_, and Append and Sync
 * return it from then on without touching the file.
 */
#include "platform/record/EventJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/core/Log.h"
#include "platform/core/RecordWriter.h"

namespace gh {

namespace {

// The shortest text that reads back as the same number (of its own width).
template <class T>
void AppendNumber(std::string& out, T v) {
  char buffer[32];
  // JSON has no infinity or NaN, so such a value is written as 0 and the line stays readable.
  if (!std::isfinite(v)) v = 0;
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, ec == std::errc() ? end : buffer);
}

void AppendInteger(std::string& out, int64_t v) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, ec == std::errc() ? end : buffer);
}

// Seconds with three decimals, written without the locale.
void AppendTime(std::string& out, double t) {
  // The negated test also catches NaN, which fails the comparison. Adding half a millisecond below
  // rounds to the nearest: 1.2496 s gives 1250 ms, written as 1.250.
  if (!(t >= 0.0)) t = 0.0;
  const int64_t ms = static_cast<int64_t>(t * 1000.0 + 0.5);
  AppendInteger(out, ms / 1000);
  char frac[5] = {'.', static_cast<char>('0' + ms % 1000 / 100),
                  static_cast<char>('0' + ms % 100 / 10), static_cast<char>('0' + ms % 10), 0};
  out.append(frac, 4);
}

RecordFailure Failure(RecordErrorCode code, const char* what, const std::filesystem::path& file,
                      int error) {
  Log::Error(std::string("Journal: ") + what + " " + file.string() + ": " + std::strerror(error));
  switch (code) {
    case RecordErrorCode::DiskFull: return {code, "The disk is full"};
    case RecordErrorCode::TooLarge: return {code, "The session file is too large"};
    default: return {code, "The session could not be written"};
  }
}

}  // namespace

void EventJournal::AppendText(std::string& out, std::string_view text) {
  if (text.size() > MAX_TEXT_BYTES) {
    // text[cut] is the first byte dropped. While it is a UTF-8 continuation byte the cut would
    // split a character, so it moves back: for a three-byte character at bytes 1999 to 2001 it
    // stops at 1999.
    size_t cut = MAX_TEXT_BYTES;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut);
  }
  RecordWriter::AppendQuoted(out, text);
}

EventJournal::EventJournal(int fd, std::filesystem::path file, uint64_t bytes)
    : fd_(fd), file_(std::move(file)), bytes_(bytes) {
  line_.reserve(8192);
}

EventJournal::~EventJournal() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<EventJournal> EventJournal::Create(const std::filesystem::path& file,
                                                   const JournalHeader& header,
                                                   RecordFailure* failure) {
  // O_EXCL makes an existing file an error, reported as Conflict, instead of adding a second
  // header to it.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int error = errno;
    *failure = Failure(error == EEXIST ? RecordErrorCode::Conflict : CodeForWriteErrno(error),
                       "cannot create", file, error);
    return nullptr;
  }
  std::unique_ptr<EventJournal> journal(new EventJournal(fd, file, 0));
  std::string& line = journal->line_;
  line = "{\"journal\":";
  AppendInteger(line, VERSION);
  line += ",\"session\":";
  AppendText(line, header.session);
  line += ",\"name\":";
  AppendText(line, header.name);
  line += ",\"place\":";
  AppendText(line, header.place);
  line += ",\"startedUnixMs\":";
  AppendInteger(line, header.startedUnixMs);
  line += ",\"sound\":";
  AppendText(line, header.soundFormat);
  line += "}\n";
  if (RecordStatus status = journal->WriteLine()) {
    *failure = *status;
    return nullptr;
  }
  return journal;
}

std::unique_ptr<EventJournal> EventJournal::OpenForAppend(const std::filesystem::path& file,
                                                          RecordFailure* failure) {
  const int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    *failure = Failure(error == ENOENT ? RecordErrorCode::NotFound : RecordErrorCode::Internal,
                       "cannot open", file, error);
    return nullptr;
  }
  // Find the end of the last whole line: a line cut by a kill is dropped.
  struct stat st{};
  ::fstat(fd, &st);
  // Steps back until the byte before end is a line feed: with 100 bytes and the last line feed at
  // offset 79, end becomes 80 and 20 bytes are cut.
  off_t end = st.st_size;
  char c = 0;
  while (end > 0 && ::pread(fd, &c, 1, end - 1) == 1 && c != '\n') --end;
  if (end != st.st_size && ::ftruncate(fd, end) != 0) {
    // Saved first, since close() may change errno.
    const int error = errno;
    ::close(fd);
    *failure = Failure(RecordErrorCode::Internal, "cannot cut the torn line of", file, error);
    return nullptr;
  }
  return std::unique_ptr<EventJournal>(new EventJournal(fd, file, static_cast<uint64_t>(end)));
}

RecordStatus EventJournal::Append(double t, std::string_view tool, std::string_view kind,
                                  std::span<const EventField> fields) {
  if (failed_) return failed_;
  line_.clear();
  line_ += '[';
  AppendTime(line_, t);
  line_ += ',';
  AppendText(line_, tool);
  line_ += ',';
  AppendText(line_, kind);
  for (const EventField& f : fields) {
    // The first field opens the object and later ones follow a comma. With no fields no object is
    // begun, so the ending below then has no brace.
    line_ += &f == fields.data() ? ",{" : ",";
    AppendText(line_, f.name);
    line_ += ':';
    switch (f.kind) {
      case EventField::Kind::Number: AppendNumber(line_, f.number); break;
      case EventField::Kind::Float: AppendNumber(line_, static_cast<float>(f.number)); break;
      case EventField::Kind::Integer: AppendInteger(line_, f.integer); break;
      case EventField::Kind::Flag: line_ += f.flag ? "true" : "false"; break;
      case EventField::Kind::Text: AppendText(line_, f.text); break;
    }
  }
  line_ += fields.empty() ? "]\n" : "}]\n";
  return WriteLine();
}

RecordStatus EventJournal::WriteLine() {
  size_t done = 0;
  while (done < line_.size()) {
    // write() may take only part of the line, so the loop goes on from done. Until it is through,
    // bytes_ stays at the line's start, the length a failure cuts back to.
    const ssize_t n = ::write(fd_, line_.data() + done, line_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of no bytes sets no errno, so it is treated as a full disk.
      const int error = n < 0 ? errno : ENOSPC;
      // Cut a partly written line back off, so the file ends with a whole line.
      if (done > 0 && ::ftruncate(fd_, static_cast<off_t>(bytes_)) != 0) {
        Log::Error("Journal: cannot cut back " + file_.string());
      }
      failed_ = Failure(CodeForWriteErrno(error), "cannot write", file_, error);
      return failed_;
    }
    done += static_cast<size_t>(n);
  }
  bytes_ += line_.size();
  return std::nullopt;
}

RecordStatus EventJournal::Sync() {
  if (failed_) return failed_;
  // EINVAL means the file does not support syncing, as with some special files, and is not counted
  // as a failure.
  if (::fdatasync(fd_) != 0 && errno != EINVAL) {
    const int error = errno;
    failed_ = Failure(CodeForWriteErrno(error), "cannot sync", file_, error);
    return failed_;
  }
  return std::nullopt;
}

}  // namespace gh
