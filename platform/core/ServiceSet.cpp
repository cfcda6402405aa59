/*
 * Finds services by a linear search on the type they were added as, and empties the set from its
 * back.
 */
#include "platform/core/ServiceSet.h"

#include <cstdlib>
#include <string>

#include "platform/core/Log.h"

namespace gh {

void ServiceSet::Clear() {
  clearing_ = true;
  while (!entries_.empty()) {
    // Taken off the list before it ends, so its destructor can look up earlier services but not
    // itself.
    std::shared_ptr<void> ending = std::move(entries_.back().service);
    entries_.pop_back();
    ending.reset();
  }
  clearing_ = false;
}

const ServiceSet::Entry* ServiceSet::Lookup(const std::type_info& type) const {
  const std::type_index wanted(type);
  for (const Entry& entry : entries_) {
    if (entry.type == wanted) return &entry;
  }
  return nullptr;
}

void ServiceSet::Missing(const std::type_info& type) {
  Log::Error(std::string("no service of type ") + type.name() + " was added to the runtime");
  std::abort();
}

}  // namespace gh
