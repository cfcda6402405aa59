/*
 * Loads colour themes from JSON and holds the active one in a single static slot. Load builds a
 * separate Theme and returns it only when the whole file is accepted, so a refused file cannot
 * disturb the active theme. Activate replaces the slot and has the scene library resolve its role
 * colours again, which leads back here through the colour codec and Active.
 */
#include "platform/ui/Theme.h"

#include <fstream>
#include <sstream>

#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneLibrary.h"
#include "platform/ui/UiCodecs.h"

namespace gh {
namespace {

Theme& ActiveSlot() {
  static Theme theme;
  return theme;
}

// Colours in theme files are literal; roles do not refer to roles.
class NoReferences : public ResolveContext {
 public:
  SceneObject* FindObject(std::string_view) override { return nullptr; }
  Result<SceneTemplate> FindTemplate(std::string_view) override {
    return Error{"theme files hold no templates"};
  }
};

}  // namespace

const std::vector<std::string>& Theme::Names() {
  static const std::vector<std::string> names = {"dark", "night", "high-contrast"};
  return names;
}

const Theme& Theme::Active() {
  Theme& active = ActiveSlot();
  // Until one is chosen, the default theme of the running content.
  if (active.name_.empty() && Runtime::Exists()) {
    // Loaded on first use. After a failure the name is set anyway, so later calls return the theme
    // without roles instead of reading the file and logging again.
    auto theme = Load(Runtime::Get().options().contentRoot, DEFAULT_NAME);
    if (theme.ok()) {
      active = std::move(*theme);
    } else {
      Log::Error("theme: " + theme.message());
      active.name_ = DEFAULT_NAME;
    }
  }
  return active;
}

void Theme::Activate(Theme theme) {
  // The slot must change first, because the colours resolved next are looked up in Active().
  ActiveSlot() = std::move(theme);
  if (Runtime::Exists()) Runtime::Get().library().ReapplyRoleValues();
}

const Color* Theme::Find(std::string_view role) const {
  auto it = roles_.find(role);
  return it == roles_.end() ? nullptr : &it->second;
}

Result<Theme> Theme::Load(const std::filesystem::path& contentRoot, std::string_view name) {
  const std::string file = "scenes/themes/" + std::string(name) + ".json";
  // Checked before the name becomes part of a path that is opened; until here `file` serves only
  // the error message.
  if (!IsValidAssetName(name)) return Error{file + ": not a theme name"};
  std::ifstream in(contentRoot / file, std::ios::binary);
  if (!in) return Error{file + ": cannot be read"};
  std::stringstream text;
  text << in.rdbuf();
  auto json = Json::Parse(text.str());
  if (!json.ok()) return Error{file + ": " + json.message()};
  if (!json->isObject()) return Error{file + ": a theme file is a JSON object"};
  Theme theme;
  theme.name_ = std::string(name);
  NoReferences none;
  const Json* roles = json->Find("roles");
  if (!roles || !roles->isObject()) return Error{file + ": \"roles\" must be an object"};
  for (const auto& [role, value] : roles->members()) {
    Color c;
    // Must come before the decoder, which would look the role up in the active theme. While the
    // default theme is still loading, that lookup would start the same load again.
    if (value.isString() && value.asString().starts_with("@")) {
      return Error{file + ": role \"" + role + "\": a role is a colour, not another role"};
    }
    Status s = FieldCodec<Color>::Decode(value, c, none);
    if (!s.ok()) return Error{file + ": role \"" + role + "\": " + s.message()};
    theme.roles_.emplace(role, c);
  }
  if (const Json* red = json->Find("redOnly")) {
    if (!red->isBool()) return Error{file + ": \"redOnly\" must be true or false"};
    theme.redOnly_ = red->asBool();
  }
  if (const Json* tint = json->Find("pictureTint")) {
    Status s = FieldCodec<Color>::Decode(*tint, theme.pictureTint_, none);
    if (!s.ok()) return Error{file + ": \"pictureTint\": " + s.message()};
  }
  return theme;
}

}  // namespace gh
