/*
 * Prints each line to standard error if echo is on, then appends it to a bounded queue that
 * TakeLines empties. The mutex guards only the queue; the echo flag is atomic and read without it.
 */
#include "platform/core/Log.h"

#include <atomic>
#include <cstdio>
#include <deque>

#include "platform/core/ThreadSafety.h"

namespace gh {
namespace {

constexpr size_t kMaxKeptLines = 10000;

struct LogState {
  Mutex mutex;
  std::deque<LogLine> lines GH_GUARDED_BY(mutex);
  std::atomic<bool> echo{true};
};

LogState& State() {
  static LogState state;
  return state;
}

}  // namespace

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info:
      return "info";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Error:
      return "error";
  }
  return "info";
}

void Log::Write(LogLevel level, std::string_view text) {
  LogState& s = State();
  if (s.echo.load(std::memory_order_relaxed)) {
    // A string_view need not end in a null, so the precision bounds the print.
    std::fprintf(stderr, "[%s] %.*s\n", LogLevelName(level), static_cast<int>(text.size()),
                 text.data());
  }
  MutexLock lock(s.mutex);
  if (s.lines.size() == kMaxKeptLines) s.lines.pop_front();
  s.lines.push_back(LogLine{level, std::string(text)});
}

std::vector<LogLine> Log::TakeLines() {
  LogState& s = State();
  MutexLock lock(s.mutex);
  std::vector<LogLine> out(std::make_move_iterator(s.lines.begin()),
                           std::make_move_iterator(s.lines.end()));
  // Cleared under the same lock as the move, so a line written concurrently is kept for the next
  // call.
  s.lines.clear();
  return out;
}

void Log::SetEcho(bool echo) { State().echo.store(echo, std::memory_order_relaxed); }

}  // namespace gh
