// Log: plain text lines at three levels, written to standard error and kept for readers
// (tests and the automation driver) that ask for the lines written since they last asked.
// Every function here may be called from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gh {

enum class LogLevel { Info, Warning, Error };

const char* LogLevelName(LogLevel level);  // "info", "warning", "error"

struct LogLine {
  LogLevel level;
  std::string text;
};

class Log {
 public:
  static void Info(std::string_view text) { Write(LogLevel::Info, text); }
  static void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
  static void Error(std::string_view text) { Write(LogLevel::Error, text); }
  static void Write(LogLevel level, std::string_view text);

  // Returns the lines written since the previous call (or since start) and forgets them.
  // At most the newest 10,000 lines are kept between calls.
  static std::vector<LogLine> TakeLines();

  // Whether lines are also printed to standard error (on by default; tests may quiet it).
  static void SetEcho(bool echo);
};

}  // namespace gh
