// Theme: the colour roles the scenes refer to, read from a theme file, and the one active theme.
//
// A theme file is <content root>/scenes/themes/<name>.json:
//   { "roles": { "text": "#ECEAF6", "surface": "#20203A", ... },
//     "redOnly": false, "pictureTint": "#FFFFFF" }
// Scene files write a colour field as "@role" to take that role's colour from the active theme
// (the UI codec for colours resolves it at load; an unknown role refuses the scene, naming the
// file, the object and the role). When the active theme changes, every loaded field written
// "@role" is resolved again (SceneLibrary::ReapplyRoleValues).
//
// `redOnly` turns everything drawn into reds on black (night mode): the painter maps each colour
// to red by its lightness (texts bright enough to read, surfaces dim), and tints pictures by
// `pictureTint`. A bad theme file (unreadable, not JSON, a role that is not a colour) is refused
// with the file and the role, and the active theme stays as it was. Main thread only.
#pragma once

#include <filesystem>
#include <map>
#include <vector>
#include <string>
#include <string_view>

#include "platform/core/Result.h"
#include "platform/ui/Color.h"

namespace gh {

class Theme {
 public:
  static constexpr const char* DEFAULT_NAME = "dark";

  // The themes the app offers, in the order the Options screen cycles through them.
  static const std::vector<std::string>& Names();

  // Reads the theme `name` from `contentRoot`.
  static Result<Theme> Load(const std::filesystem::path& contentRoot, std::string_view name);

  // The active theme (an empty one, with no roles, until one is activated).
  static const Theme& Active();
  // Makes `theme` the active one and resolves the loaded "@role" fields again.
  static void Activate(Theme theme);

  const std::string& name() const { return name_; }
  // The role's colour, or nothing when the theme has no such role.
  const Color* Find(std::string_view role) const;
  bool redOnly() const { return redOnly_; }
  Color pictureTint() const { return pictureTint_; }
  const std::map<std::string, Color, std::less<>>& roles() const { return roles_; }

 private:
  std::string name_;
  std::map<std::string, Color, std::less<>> roles_;
  bool redOnly_ = false;
  Color pictureTint_;
};

}  // namespace gh
