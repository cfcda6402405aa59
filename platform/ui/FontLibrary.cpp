/*
 * Opens fonts on demand through SDL_ttf and answers later requests from two caches. Get starts the
 * library on first use, turns face and weight into a file name, finds its path once for all sizes,
 * and opens one font per face, weight and size. Failures are cached like successes, so a repeated
 * request neither searches nor logs again. Returned fonts belong to the library and must not be
 * closed by callers.
 */
#include "platform/ui/FontLibrary.h"

#include <SDL_ttf.h>

#include <filesystem>

#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneLibrary.h"

namespace gh {

FontLibrary& FontLibrary::Main() {
  static FontLibrary library;
  return library;
}

FontLibrary::~FontLibrary() {
  for (auto& [key, font] : fonts_) {
    if (font) TTF_CloseFont(font);
  }
  // Fonts have to be closed before SDL_ttf shuts down, and it is shut down only if it started.
  if (initOk_) TTF_Quit();
}

std::string FontLibrary::FindFile(const std::string& fileFace) const {
  std::vector<std::filesystem::path> folders;
  // The content root comes first, so a font shipped with the app wins over a system one of the
  // same name.
  if (Runtime::Exists()) folders.push_back(Runtime::Get().options().contentRoot / "assets/fonts");
  for (const char* f : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu",
                        "/usr/share/fonts/TTF", "/usr/local/share/fonts"}) {
    folders.emplace_back(f);
  }
  for (const auto& folder : folders) {
    // The error code overload keeps an unreadable or absent folder from throwing.
    std::error_code ec;
    auto path = folder / (fileFace + ".ttf");
    if (std::filesystem::is_regular_file(path, ec)) return path.string();
  }
  return {};
}

_TTF_Font* FontLibrary::Get(const std::string& face, bool bold, int pixelSize) {
  if (!initTried_) {
    initTried_ = true;
    initOk_ = TTF_Init() == 0;
    if (!initOk_) Log::Error(std::string("text: cannot start the font renderer: ") + TTF_GetError());
  }
  if (!initOk_ || pixelSize <= 0) return nullptr;
  auto key = std::make_tuple(face, bold, pixelSize);
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  TTF_Font* font = nullptr;
  const std::string fileFace = bold ? face + "-Bold" : face;
  auto file = files_.find(fileFace);
  if (file == files_.end()) {
    // A name refused by IsValidAssetName never becomes a path and is treated as missing.
    std::string path = IsValidAssetName(fileFace) ? FindFile(fileFace) : std::string();
    if (path.empty()) Log::Error("text: no font \"" + fileFace + "\" (looked in assets/fonts and the system font folders)");
    file = files_.emplace(fileFace, path).first;
  }
  if (!file->second.empty()) {
    font = TTF_OpenFont(file->second.c_str(), pixelSize);
    if (!font) Log::Error("text: cannot open " + file->second + ": " + TTF_GetError());
  }
  // A null from a failed open is stored for this size only; another size tries the file again.
  fonts_[key] = font;
  return font;
}

bool FontLibrary::HasGlyph(const std::string& face, bool bold, char32_t c) {
  // Whether a glyph is there does not depend on the size; any open size will do.
  constexpr int PROBE_SIZE = 16;
  TTF_Font* font = Get(face, bold, PROBE_SIZE);
  return font && TTF_GlyphIsProvided32(font, static_cast<Uint32>(c)) != 0;
}

}  // namespace gh
