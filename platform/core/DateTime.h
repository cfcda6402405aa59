// DateTime: the current time and its culture-aware forms.
//
// The culture is the process's time locale (LC_TIME), which the program takes from the user's
// environment at start; with none it is the plain "C" form (English month names).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace gh {

class DateTime {
 public:
  // Whole seconds since 1970-01-01 00:00:00 UTC, truncated toward zero, as a 32-bit number.
  static int32_t UnixSecondsNow();

  static std::tm LocalNow();
  static std::tm UtcNow();
  static std::tm Utc(int64_t unixSeconds);

  // "Dec 7": the abbreviated month name, a blank, the day without a leading zero.
  static std::string MonthDay(const std::tm& t);
  // "Dec 2026": the abbreviated month name, a blank, the four-digit year.
  static std::string MonthYear(const std::tm& t);
  // The culture's general form: its short date, a blank, its long time.
  static std::string General(const std::tm& t);

  // Makes the process's time locale the user's (from LC_ALL / LC_TIME / LANG); keeps "C" when
  // the environment names a locale that is not installed. Call once at start, before threads.
  static void UseUserCulture();
};

}  // namespace gh
