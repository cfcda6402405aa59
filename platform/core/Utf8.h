// UTF-8 checks: whether text is well-formed UTF-8 (no overlong forms, surrogates or code points
// past U+10FFFF), and a copy of text with each ill-formed sequence replaced by U+FFFD, so text
// copied from outside input can be written where only UTF-8 may go (JSON). Any thread.
#pragma once

#include <string>
#include <string_view>

namespace gh {

bool IsValidUtf8(std::string_view text);
std::string WithInvalidUtf8Replaced(std::string_view text);

}  // namespace gh
