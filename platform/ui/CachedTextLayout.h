// CachedTextLayout: a TextLayout remade only when its text, style or wrap width changes.
// `version()` moves each time it is remade, so a renderer can tell when its picture is stale.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/TextLayout.h"

namespace gh {

class CachedTextLayout {
 public:
  const TextLayout& Get(const std::string& text, const TextStyle& style, float wrapWidth);
  uint64_t version() const { return version_; }

 private:
  TextLayout layout_;
  bool built_ = false;
  std::string text_;
  TextStyle style_;
  float wrapWidth_ = 0;
  uint64_t version_ = 0;
};

}  // namespace gh
