// TextResources: text files shipped with the app, loaded by name ("Dictionary" is the word
// list). A name is looked up as <dir>/<Name>.txt in each resource folder in turn (the generated
// assets first, then the source assets). Names are letters, digits, '_' and '-' only, so a name
// can never reach outside the folders. Loaded texts are kept. Main thread only.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Result.h"

namespace gh {

class TextResources {
 public:
  explicit TextResources(std::vector<std::filesystem::path> folders) : folders_(std::move(folders)) {}

  Result<std::string> Load(std::string_view name);

 private:
  std::vector<std::filesystem::path> folders_;
  std::map<std::string, std::string, std::less<>> loaded_;
};

}  // namespace gh
