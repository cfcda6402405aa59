// Fuzz target: what ghosthunt-server does with the parts of a request it parses itself — the
// request target (path and query), board paths and keys, JSON bodies (depth check and the
// board's JSON reader) — and the client's event stream parser. Input: bytes split at the first
// newline into a request target and a body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "board/JsonCodec.h"
#include "board/client/EventStreamParser.h"
#include "board/server/BoardApi.h"
#include "board/server/RequestTarget.h"
#include "platform/board/BoardPath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  std::string_view target = input.substr(0, newline);
  std::string_view body = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  if (gh::Result<gh::RequestTarget> parsed = gh::RequestTarget::Parse(target)) {
    std::string path;
    for (const std::string& segment : parsed->segments) {
      if (gh::BoardPath::CheckKey(segment)) {
        if (!path.empty()) path += '/';
        path += segment;
      }
    }
    if (gh::Result<gh::BoardPath> boardPath = gh::BoardPath::Parse(path)) {
      gh::Result<gh::BoardPath> again = gh::BoardPath::Parse(boardPath->ToString());
      if (!again || !(*again == *boardPath)) __builtin_trap();  // a path must survive a round trip
    }
  }
  if (gh::BoardApi::DepthWithin(body, 32)) {
    if (gh::Result<gh::TreeValue> value = gh::JsonCodec::Parse(body, 31)) {
      // What the board sends back must read as the same value (7.0 may come back as 7).
      const std::string json = value->ToJson();
      gh::Result<gh::TreeValue> again = gh::JsonCodec::Parse(json, 31);
      if (!again || again->ToJson() != json) __builtin_trap();
    }
  }
  gh::EventStreamParser parser([](const gh::StreamEvent&) {});
  (void)parser.Feed(input);
  return 0;
}
