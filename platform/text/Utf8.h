// Utf8: reading code points out of UTF-8 text. The text is expected to be well formed (the UI
// checks what users type); a malformed byte reads as U+FFFD and moves one byte on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/core/Utf8.h"  // IsValidUtf8

namespace gh {

// The code point starting at byte `i` of `s`; `next` is set to the byte after it.
char32_t DecodeUtf8(std::string_view s, size_t i, size_t& next);

}  // namespace gh
