// Color: red, green, blue and alpha, each from 0 to 1. Written in scene files as "#RRGGBB",
// "#RRGGBBAA" or [r, g, b, a] with numbers from 0 to 1.
#pragma once

#include <cstdint>

namespace gh {

struct Color {
  float r = 1;
  float g = 1;
  float b = 1;
  float a = 1;

  friend Color operator*(Color p, Color q) { return {p.r * q.r, p.g * q.g, p.b * q.b, p.a * q.a}; }
  friend bool operator==(const Color&, const Color&) = default;
  // 0..255 channels, rounded and clamped.
  static uint8_t Byte(float v) {
    return static_cast<uint8_t>(v <= 0 ? 0 : v >= 1 ? 255 : v * 255.0f + 0.5f);
  }
};

}  // namespace gh
