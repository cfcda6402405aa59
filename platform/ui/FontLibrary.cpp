#include "platform/ui/FontLibrary.h"

#include "platform/text/FontChain.h"

namespace gh {

char32_t FontLibrary::FirstMissingCharacter(std::string_view text, const std::string& face) {
  return FontChain::Main().FirstMissing(text, face);
}

}  // namespace gh
