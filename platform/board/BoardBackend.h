// BoardBackend: the readiness check of the board's backend, run once at start by the app.
// CheckReady's task ends on a worker thread with the status; it never fails or is canceled.
// Any thread may call it.
#pragma once

#include <memory>
#include <string>

#include "platform/board/Task.h"

namespace gh {

struct BackendStatus {
  enum class State { Available, Unavailable };
  State state = State::Unavailable;
  std::string detail;  // why it is unavailable, for the log (a damaged database file and its path)
  std::string message;  // why it is unavailable, for people (names no file or address)
  // The board's own files on this device cannot be used (read-only, full, damaged): nobody can
  // sign in until they are mended, so the app goes on without the board.
  bool filesUnusable = false;

  bool IsAvailable() const { return state == State::Available; }
  std::string ToText() const { return IsAvailable() ? "Available" : "Unavailable: " + detail; }
};

class BoardBackend {
 public:
  virtual ~BoardBackend() = default;

  virtual Task<BackendStatus> CheckReady() = 0;
};

}  // namespace gh
