/*
 * Reads the system clock, splits times into calendar fields and formats them with strftime, whose
 * month names and date forms follow LC_TIME.
 */
#include "platform/core/DateTime.h"

#include <chrono>
#include <clocale>

namespace gh {
namespace {

std::string Format(const char* pattern, const std::tm& t) {
  char out[128];
  // strftime returns 0 when the text does not fit, which yields an empty string here.
  size_t n = std::strftime(out, sizeof out, pattern, &t);
  return std::string(out, n);
}

}  // namespace

int32_t DateTime::UnixSecondsNow() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::tm DateTime::LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  // The _r form fills the caller's struct instead of a static buffer shared between threads.
  localtime_r(&now, &t);
  return t;
}

std::tm DateTime::UtcNow() { return Utc(std::time(nullptr)); }

std::tm DateTime::Utc(int64_t unixSeconds) {
  std::time_t when = static_cast<std::time_t>(unixSeconds);
  std::tm t{};
  gmtime_r(&when, &t);
  return t;
}

std::string DateTime::MonthDay(const std::tm& t) {
  // The day is added as a plain number because %d would pad it: "Dec 07".
  return Format("%b", t) + " " + std::to_string(t.tm_mday);
}

std::string DateTime::MonthYear(const std::tm& t) { return Format("%b %Y", t); }

std::string DateTime::General(const std::tm& t) { return Format("%x %X", t); }

void DateTime::UseUserCulture() {
  // Only the time category changes, so number formatting keeps its locale.
  if (!std::setlocale(LC_TIME, "")) std::setlocale(LC_TIME, "C");
}

}  // namespace gh
