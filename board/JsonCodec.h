// JsonCodec: turns JSON text from outside into a TreeValue, checking it on the way. The only
// place of the board that reads JSON text.
//
// Refused, with a message saying why: text that is not JSON; arrays (the tree holds objects
// only); member names that are not valid keys (BoardPath::CheckKey); nesting deeper than
// maxDepth levels; numbers that are not finite. Null members and empty objects are dropped, as
// the tree does not hold them; a value that ends up empty is null. Any thread.
#pragma once

#include <string_view>

#include "platform/board/TreeValue.h"
#include "platform/core/Result.h"

namespace gh {

class JsonCodec {
 public:
  static Result<TreeValue> Parse(std::string_view text, size_t maxDepth);
};

}  // namespace gh
