/*
 * Turns a name into a Sprite, checking it first; an empty name skips the check and gives the empty
 * sprite.
 */
#include "platform/ui/Sprite.h"

#include "platform/core/SceneLibrary.h"

namespace gh {

Result<Sprite> Sprite::Named(std::string_view name) {
  if (name.empty()) return Sprite();
  if (!IsValidAssetName(name)) {
    return Error{"\"" + std::string(name) +
                 "\" is not a picture name (letters, digits, '_' and '-', at most 100)"};
  }
  Sprite s;
  s.name_ = std::string(name);
  return s;
}

}  // namespace gh
