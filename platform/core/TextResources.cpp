/*
 * Serves a text from the cache, or reads it from the first folder that has it and caches it.
 */
#include "platform/core/TextResources.h"

#include <fstream>
#include <sstream>

#include "platform/core/SceneLibrary.h"

namespace gh {

Result<std::string> TextResources::Load(std::string_view name) {
  if (auto it = loaded_.find(name); it != loaded_.end()) return it->second;
  // Checked before any path is built; cached names have passed it already, and failed lookups are
  // not remembered.
  if (!IsValidAssetName(name)) return Error{"not a valid text resource name: \"" + std::string(name) + "\""};
  for (const auto& folder : folders_) {
    std::ifstream in(folder / (std::string(name) + ".txt"), std::ios::binary);
    if (!in) continue;
    std::stringstream text;
    text << in.rdbuf();
    return loaded_.emplace(std::string(name), text.str()).first->second;
  }
  return Error{"no text resource \"" + std::string(name) + "\""};
}

}  // namespace gh
