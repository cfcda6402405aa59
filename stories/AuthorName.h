// AuthorName: the name a story or comment is signed with. A signed-in user whose user name is
// not stored (its write at sign-up failed, or has not landed yet) still posts, signed with
// UNNAMED, rather than losing what they wrote or showing an empty byline.
#pragma once

#include <optional>
#include <string>

namespace gh {

class AuthorName {
 public:
  static constexpr const char* UNNAMED = "Anonymous";

  // The first of the given names that is not empty, or UNNAMED.
  static std::string Of(const std::optional<std::string>& stored,
                        const std::optional<std::string>& fallback = std::nullopt);
};

}  // namespace gh
