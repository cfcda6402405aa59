/*
 * Turns paths, scalar members and order-by values into byte strings and, for the first two, back
 * again. EncodeMembers writes members one after another with no count, so DecodeMembers reads
 * until its input runs out, with helpers that consume a string_view from the front to keep its
 * place. Paths and order keys are built for plain byte comparison, so changing a separator or an
 * order tag changes which rows a range finds.
 */
#include "board/TreeCodec.h"

#include <cstring>

namespace gh {
namespace {

// These values are written into stored rows: renumbering one would make existing rows decode as
// another type.
enum Tag : unsigned char {
  FALSE_TAG = 0,
  TRUE_TAG = 1,
  INTEGER_TAG = 2,
  REAL_TAG = 3,
  TEXT_TAG = 4
};

// Writes seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes
// 0xAC 0x02.
void PutVarint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

bool GetVarint(std::string_view& in, uint64_t& value) {
  value = 0;
  // Ten bytes at most, at shifts 0 to 63; a tenth byte that still announces another fails, as does
  // input that stops early.
  for (int shift = 0; shift < 64; shift += 7) {
    if (in.empty()) return false;
    unsigned char byte = static_cast<unsigned char>(in[0]);
    in.remove_prefix(1);
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return true;
  }
  return false;
}

bool GetBytes(std::string_view& in, std::string_view& bytes) {
  uint64_t length;
  // The length is compared with what is left before anything is cut, so a damaged length cannot
  // reach past the row.
  if (!GetVarint(in, length) || length > in.size()) return false;
  bytes = in.substr(0, length);
  in.remove_prefix(length);
  return true;
}

}  // namespace

std::string TreeCodec::EncodePath(const std::vector<std::string>& keys, size_t depth) {
  std::string encoded;
  // depth may be smaller than keys.size(), which encodes an ancestor, but never larger; depth 0
  // gives an empty string.
  for (size_t i = 0; i < depth; ++i) {
    encoded += keys[i];
    encoded += '\x01';
  }
  return encoded;
}

std::string TreeCodec::PrefixEnd(std::string_view prefix) {
  if (prefix.empty()) return std::string("\xFF", 1);  // above every path: keys never hold 0xFF
  std::string end(prefix);
  // Raising the closing 0x01 ends the range just past the subtree: "a\x01b\x01" lies below
  // "a\x02", while the sibling "ab\x01" lies above it.
  end.back() = '\x02';
  return end;
}

std::vector<std::string_view> TreeCodec::DecodePath(std::string_view encoded) {
  std::vector<std::string_view> keys;
  size_t start = 0;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '\x01') {
      // The keys are views into encoded, so its buffer must outlive them. Bytes after the last
      // 0x01 are dropped.
      keys.push_back(encoded.substr(start, i - start));
      start = i + 1;
    }
  }
  return keys;
}

std::string TreeCodec::EncodeMembers(const std::vector<TreeMember>& members) {
  std::string out;
  for (const TreeMember& member : members) {
    PutVarint(out, member.key.size());
    out += member.key;
    const TreeValue& value = member.value;
    switch (value.kind()) {
      case TreeValue::Kind::Bool:
        out += static_cast<char>(value.AsBool() ? TRUE_TAG : FALSE_TAG);
        break;
      case TreeValue::Kind::Integer: {
        out += static_cast<char>(INTEGER_TAG);
        int64_t v = value.AsInteger();
        // Zigzag moves the sign to the lowest bit so that small negative numbers stay short: 3
        // becomes 6, and -3 becomes -6 ^ -1 = 5.
        PutVarint(out, (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
        break;
      }
      case TreeValue::Kind::Real: {
        out += static_cast<char>(REAL_TAG);
        double v = value.AsNumber();
        char bytes[8];
        std::memcpy(bytes, &v, 8);
        out.append(bytes, 8);
        break;
      }
      case TreeValue::Kind::String:
        out += static_cast<char>(TEXT_TAG);
        PutVarint(out, value.AsString().size());
        out += value.AsString();
        break;
      case TreeValue::Kind::Null:
      case TreeValue::Kind::Object:
        break;  // not scalars: never handed here
    }
  }
  return out;
}

Result<std::vector<TreeMember>> TreeCodec::DecodeMembers(std::string_view in) {
  std::vector<TreeMember> members;
  const Error damaged{"A stored row of the board is damaged."};
  while (!in.empty()) {
    std::string_view key;
    if (!GetBytes(in, key) || in.empty()) return damaged;
    unsigned char tag = static_cast<unsigned char>(in[0]);
    in.remove_prefix(1);
    TreeValue value;
    switch (tag) {
      case FALSE_TAG:
      case TRUE_TAG:
        value = TreeValue::Bool(tag == TRUE_TAG);
        break;
      case INTEGER_TAG: {
        uint64_t zigzag;
        if (!GetVarint(in, zigzag)) return damaged;
        // Undoes the zigzag: 5 gives 2 ^ -1 = -3, and 6 gives 3 ^ 0 = 3.
        value = TreeValue::Integer(static_cast<int64_t>(zigzag >> 1) ^
                                   -static_cast<int64_t>(zigzag & 1));
        break;
      }
      case REAL_TAG: {
        if (in.size() < 8) return damaged;
        double v;
        std::memcpy(&v, in.data(), 8);
        in.remove_prefix(8);
        value = TreeValue::Real(v);
        break;
      }
      case TEXT_TAG: {
        std::string_view text;
        if (!GetBytes(in, text)) return damaged;
        value = TreeValue::String(std::string(text));
        break;
      }
      default:
        return damaged;
    }
    members.push_back(TreeMember{std::string(key), std::move(value)});
  }
  return members;
}

std::string TreeCodec::OrderKey(const TreeValue& value) {
  switch (value.kind()) {
    case TreeValue::Kind::Null:
      return std::string(1, '\x00');
    case TreeValue::Kind::Bool:
      return std::string(1, value.AsBool() ? '\x02' : '\x01');
    case TreeValue::Kind::Integer:
    case TreeValue::Kind::Real: {
      double number = value.AsNumber();
      if (number == 0) number = 0;  // -0 orders as 0
      uint64_t bits;
      std::memcpy(&bits, &number, 8);
      // Makes the bits of a double sort as unsigned numbers. Setting the sign bit lifts positives
      // above negatives; inverting negatives reverses them, as a larger magnitude is a smaller
      // number. So 1.0 goes from 0x3FF0... to 0xBFF0..., and -1.0 from 0xBFF0... to 0x400F....
      bits = (bits & 0x8000000000000000ull) ? ~bits : bits ^ 0x8000000000000000ull;
      std::string key(9, '\x03');
      // Highest byte first, whatever the machine's own byte order, so that comparing the bytes
      // compares the numbers.
      for (int i = 0; i < 8; ++i) key[1 + i] = static_cast<char>(bits >> (56 - 8 * i));
      return key;
    }
    case TreeValue::Kind::String:
      return '\x04' + value.AsString();
    case TreeValue::Kind::Object:
      return std::string(1, OBJECT_ORDER_TAG);
  }
  return {};
}

std::string TreeCodec::OrderKeyAt(const TreeValue& child, const BoardPath& orderBy) {
  const TreeValue* node = &child;
  for (const std::string& key : orderBy.keys()) {
    node = node->Find(key);
    // A missing value gets the same key as null, which sorts first.
    if (!node) return OrderKey(TreeValue());
  }
  return OrderKey(*node);
}

}  // namespace gh
