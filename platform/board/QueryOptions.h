// QueryOptions: how a read of a node's children is ordered and cut.
//
// Children are ordered by the value of their child orderByChild (a key or a relative path):
// missing or null first, then false, true, numbers ascending, texts in byte order, objects last;
// children with equal values by key. With no orderByChild, children are ordered by key and no
// bounds may be given. startAt and endAt are inclusive bounds on that value; then the first or
// last `limit` children are kept (0: no limit). A read with no options returns the whole node.
// A bound may carry a key that breaks ties, making it a position in the order rather than a
// value: with startAtKey, of the children whose value equals startAt only those whose key is
// startAtKey or after it are kept; with endAtKey, only those up to and including it. So a page
// can start or end exactly at the child another page ended with. An empty key breaks no tie.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/board/TreeValue.h"

namespace gh {

struct QueryOptions {
  enum class LimitFrom { First, Last };

  std::string orderByChild;
  std::optional<TreeValue> startAt;  // a scalar value
  std::optional<TreeValue> endAt;    // a scalar value
  std::string startAtKey;            // with startAt: the first key kept among equal values
  std::string endAtKey;              // with endAt: the last key kept among equal values
  size_t limit = 0;
  LimitFrom limitFrom = LimitFrom::First;

  bool IsWholeNode() const { return orderByChild.empty() && !startAt && !endAt && limit == 0; }
};

}  // namespace gh
