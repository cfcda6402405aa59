// The runtime permissions the app asks for, by the operating system's identifiers, and the
// question each one's system dialog asks.
#pragma once

#include <string_view>

namespace gh {

struct Permission {
  static constexpr std::string_view CAMERA = "android.permission.CAMERA";
  static constexpr std::string_view RECORD_AUDIO = "android.permission.RECORD_AUDIO";

  // Whether `id` is one of the identifiers above.
  static bool Known(std::string_view id) { return id == CAMERA || id == RECORD_AUDIO; }
  // The dialog's question for a known identifier ("" for others).
  static std::string_view Question(std::string_view id) {
    if (id == CAMERA) return "Allow ghosthunt to take pictures and record video?";
    if (id == RECORD_AUDIO) return "Allow ghosthunt to record audio?";
    return "";
  }
};

}  // namespace gh
