/*
 * Picks the signature: a missing and an empty name both fall through to the next choice.
 */
#include "stories/AuthorName.h"

namespace gh {

std::string AuthorName::Of(const std::optional<std::string>& stored,
                           const std::optional<std::string>& fallback) {
  if (stored && !stored->empty()) return *stored;
  if (fallback && !fallback->empty()) return *fallback;
  return UNNAMED;
}

}  // namespace gh
