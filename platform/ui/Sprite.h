// Sprite: a picture named by its asset name, loaded by the renderer from
// <content root>/assets/images/<name>.png on first use. The empty sprite is a plain rectangle
// filled with the image's colour. Two sprites are the same picture when their names are equal.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Result.h"

namespace gh {

class Sprite {
 public:
  Sprite() = default;
  // Fails for names that are not safe asset names (letters, digits, '_' and '-'), so a name
  // from a scene file can never reach outside the images folder.
  static Result<Sprite> Named(std::string_view name);

  const std::string& name() const { return name_; }
  bool empty() const { return name_.empty(); }
  friend bool operator==(const Sprite&, const Sprite&) = default;

 private:
  std::string name_;
};

}  // namespace gh
