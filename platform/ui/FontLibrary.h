// FontLibrary: the fonts of the UI, opened by face name and pixel size and kept open.
//
// A face "Name" is found at <content root>/assets/fonts/Name.ttf, else in the system's font
// folders (/usr/share/fonts/truetype/dejavu and others); the bold face is "Name-Bold". The
// default face is DejaVuSans (Debian's fonts-dejavu-core). A face that cannot be found or opened
// is logged once as an error and Get() returns nullptr for it. Internal to the platform layers
// (the type is SDL_ttf's). Main thread only.
#pragma once

#include <map>
#include <string>
#include <tuple>

struct _TTF_Font;

namespace gh {

class FontLibrary {
 public:
  static constexpr const char* DEFAULT_FACE = "DejaVuSans";

  static FontLibrary& Main();
  ~FontLibrary();

  _TTF_Font* Get(const std::string& face, bool bold, int pixelSize);

  // Whether text in `face` (bold or not) draws the character `c` with a glyph of its own
  // rather than a placeholder box. False when the face cannot be opened.
  bool HasGlyph(const std::string& face, bool bold, char32_t c);

 private:
  FontLibrary() = default;
  std::string FindFile(const std::string& fileFace) const;

  bool initTried_ = false;
  bool initOk_ = false;
  std::map<std::tuple<std::string, bool, int>, _TTF_Font*> fonts_;
  std::map<std::string, std::string> files_;  // face file name -> path ("" when missing)
};

}  // namespace gh
