// EventField: one named value of a recorded event (a number, a whole number, a flag or a text).
//
// A field only views its name and text; it is made and used within one call, so recording an
// event copies nothing until the journal writes the line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gh {

struct EventField {
  // Float: a number that was a 32-bit float, written with the digits that float needs (98.4,
  // not 98.40000152587891).
  enum class Kind { Number, Float, Integer, Flag, Text };

  EventField(std::string_view n, double v) : name(n), kind(Kind::Number), number(v) {}
  EventField(std::string_view n, float v) : name(n), kind(Kind::Float), number(v) {}
  EventField(std::string_view n, int v) : name(n), kind(Kind::Integer), integer(v) {}
  EventField(std::string_view n, int64_t v) : name(n), kind(Kind::Integer), integer(v) {}
  EventField(std::string_view n, bool v) : name(n), kind(Kind::Flag), flag(v) {}
  EventField(std::string_view n, std::string_view v) : name(n), kind(Kind::Text), text(v) {}
  EventField(std::string_view n, const char* v) : name(n), kind(Kind::Text), text(v) {}
  EventField(std::string_view n, const std::string& v) : name(n), kind(Kind::Text), text(v) {}

  std::string_view name;
  Kind kind;
  double number = 0.0;
  int64_t integer = 0;
  bool flag = false;
  std::string_view text;
};

}  // namespace gh
