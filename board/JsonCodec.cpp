/*
 * Turns JSON text into a TreeValue in one pass, without building the JSON library's own document
 * in between. Parse feeds the text to basic_parser, which calls TreeBuilder's handlers; each open
 * object has a frame, and a finished value goes into the innermost frame or becomes the root.
 * Strings, keys and numbers can arrive in pieces, so they are collected in text_ and number_ and
 * cleared once used. A handler that refuses input stores its reason, which Parse reports in place
 * of the parser's error.
 */
#include "board/JsonCodec.h"

#include <boost/json/basic_parser_impl.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/board/BoardPath.h"
#include "platform/board/ErrorCode.h"

namespace gh {
namespace {

// Whether a JSON number's magnitude is below 1 (for a number out of a double's range: whether it
// is too small rather than too large): the decimal place of its first significant digit plus its
// exponent is negative.
bool Underflows(std::string_view number) {
  // place is the power of ten of the first nonzero digit: 2 for 123.4, -3 for 0.0012. With the
  // exponent added, 0.0012e2 gives -1 and is below 1, while 100e-2 gives 0 and is not. A number
  // made of zeros alone leaves found unset and gives false.
  size_t i = number.starts_with('-') ? 1 : 0;
  int64_t place = 0;
  bool found = false;
  int64_t integerDigits = 0;
  for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i, ++integerDigits) {
    if (!found && number[i] != '0') {
      found = true;
      place = -integerDigits;  // made relative to the point below
    }
  }
  if (found) place += integerDigits - 1;
  if (i < number.size() && number[i] == '.') {
    ++i;
    for (int64_t j = 1; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i, ++j) {
      if (!found && number[i] != '0') {
        found = true;
        place = -j;
      }
    }
  }
  int64_t exponent = 0;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    const bool negative = i < number.size() && number[i] == '-';
    if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
    // The cap of 2 to the power 40 keeps the multiplication by ten from overflowing, however many
    // digits the exponent has.
    for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i)
      exponent = std::min<int64_t>(exponent * 10 + (number[i] - '0'), int64_t{1} << 40);
    if (negative) exponent = -exponent;
  }
  return found && place + exponent < 0;
}

// Builds the tree straight from the parser's events. Numbers with a fraction or an exponent are
// read from their own text, correctly rounded, so a value read, written and read again stays the
// same number.
class TreeBuilder {
 public:
  // basic_parser requires these limits of its handler; the largest size_t in effect lifts them.
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  explicit TreeBuilder(size_t maxDepth) : maxDepth_(maxDepth) {}

  TreeValue TakeRoot() { return std::move(root_); }
  const std::string& refusal() const { return refusal_; }

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_array_begin(boost::json::error_code& ec) {
    return Refuse(ec, "Lists are not stored on the board; use an object with keys instead.");
  }
  bool on_array_end(std::size_t, boost::json::error_code&) { return true; }
  // frames_ holds the objects already open. With a maxDepth of 2, {"a":{"b":1}} passes, but an
  // object in place of the 1 is refused, even an empty one.
  bool on_object_begin(boost::json::error_code& ec) {
    if (frames_.size() >= maxDepth_) {
      return Refuse(ec, "The value is nested too deeply; paths have at most 31 keys.");
    }
    frames_.emplace_back();
    return true;
  }
  // The frame is popped before Put, so that the object lands in its parent. An object left without
  // members is null and leaves no key behind: {"a":{"b":null}} gives a null root.
  bool on_object_end(std::size_t, boost::json::error_code&) {
    TreeValue object = std::move(frames_.back().object);  // null when nothing was added
    frames_.pop_back();
    Put(std::move(object));
    return true;
  }
  bool on_string_part(std::string_view s, std::size_t, boost::json::error_code&) {
    text_ += s;
    return true;
  }
  // text_ serves keys and strings alike, as one ends before the next begins. The clear is needed
  // because a moved-from string has unspecified contents.
  bool on_string(std::string_view s, std::size_t, boost::json::error_code&) {
    text_ += s;
    Put(TreeValue::String(std::move(text_)));
    text_.clear();
    return true;
  }
  bool on_key_part(std::string_view s, std::size_t, boost::json::error_code&) {
    text_ += s;
    return true;
  }
  // The key is checked whole, after its last piece, and waits in the frame until Put stores the
  // value that follows.
  bool on_key(std::string_view s, std::size_t, boost::json::error_code& ec) {
    text_ += s;
    if (Status checked = BoardPath::CheckKey(text_); !checked) return Refuse(ec, checked.message());
    frames_.back().key = std::move(text_);
    text_.clear();
    return true;
  }
  bool on_number_part(std::string_view s, boost::json::error_code&) {
    number_ += s;
    return true;
  }
  // The parser has computed the integer already, so the collected pieces are dropped; left in
  // place, they would run into the next number's text.
  bool on_int64(int64_t value, std::string_view, boost::json::error_code&) {
    number_.clear();
    Put(TreeValue::Integer(value));
    return true;
  }
  bool on_uint64(uint64_t value, std::string_view, boost::json::error_code&) {
    number_.clear();
    // Integers are stored signed: 9223372036854775807 still fits, while 9223372036854775808
    // becomes a double. Larger values may be rounded.
    if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      Put(TreeValue::Integer(static_cast<int64_t>(value)));
    } else {
      Put(TreeValue::Real(static_cast<double>(value)));
    }
    return true;
  }
  bool on_double(double, std::string_view s, boost::json::error_code& ec) {
    number_ += s;
    double value = 0;
    const char* end = number_.data() + number_.size();
    auto [ptr, err] = std::from_chars(number_.data(), end, value);
    // A number too small to hold reads as 0, as other JSON readers do; only one too large is
    // refused. (from_chars tells both apart from nothing but the exponent's sign.)
    if (err == std::errc::result_out_of_range && ptr == end && Underflows(number_)) {
      // For 1e-400 the place is 0 and the exponent -400, so it becomes 0; 1e400 keeps its error
      // and is refused below.
      value = 0;
      err = std::errc();
    }
    number_.clear();
    if (err != std::errc() || ptr != end || !std::isfinite(value)) {
      return Refuse(ec, "Numbers must be finite.");
    }
    Put(TreeValue::Real(value));
    return true;
  }
  bool on_bool(bool value, boost::json::error_code&) {
    Put(TreeValue::Bool(value));
    return true;
  }
  bool on_null(boost::json::error_code&) {
    Put(TreeValue());
    return true;
  }
  bool on_comment_part(std::string_view, boost::json::error_code&) { return true; }
  bool on_comment(std::string_view, boost::json::error_code&) { return true; }

 private:
  struct Frame {
    TreeValue object;
    std::string key;
  };

  void Put(TreeValue value) {
    // With no object open, the value is the whole document.
    if (frames_.empty()) {
      root_ = std::move(value);
    } else {
      frames_.back().object.Add(std::move(frames_.back().key), std::move(value));  // drops nulls
    }
  }
  // The parser stops on false and needs an error code with it; which one does not matter, as Parse
  // looks at refusal_ first.
  bool Refuse(boost::json::error_code& ec, std::string why) {
    refusal_ = std::move(why);
    ec = boost::json::error::syntax;
    return false;
  }

  size_t maxDepth_;
  std::vector<Frame> frames_;
  TreeValue root_;
  std::string text_;
  std::string number_;
  std::string refusal_;
};

}  // namespace

Result<TreeValue> JsonCodec::Parse(std::string_view text, size_t maxDepth) {
  boost::json::parse_options options;
  // The parser's own nesting limit. The refusal in on_object_begin comes first as long as maxDepth
  // is below 64.
  options.max_depth = 64;
  boost::json::basic_parser<TreeBuilder> parser(options, maxDepth);
  boost::json::error_code ec;
  // Passing false says that no more text follows, so a value cut short is an error. The parser
  // stops after one complete value, and the next line refuses whatever is left.
  size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (!ec && used < text.size()) ec = boost::json::error::extra_data;
  if (ec) {
    if (!parser.handler().refusal().empty()) return Error{parser.handler().refusal(), ErrorCode::Invalid};
    return Error{"The value is not valid JSON (" + ec.message() + ").", ErrorCode::Invalid};
  }
  TreeValue value = parser.handler().TakeRoot();
  // Members were added in the order of the text, so the finished tree is sorted once at the end.
  value.SortByKey();
  return value;
}

}  // namespace gh
