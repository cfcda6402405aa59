// ServerReach: whether the board server was out of reach at the latest try, as the board
// client's requests and streams find it (no answer, or one saying it is out of service for
// now). Any thread; lock-free.
#pragma once

#include <atomic>

#include "board/client/HttpClient.h"
#include "board/client/ServerAnswer.h"

namespace gh {

class ServerReach {
 public:
  bool OutOfReach() const { return outOfReach_; }
  // Notes the outcome of a request.
  void Note(const Result<HttpClient::Response>& response) {
    outOfReach_ = ServerAnswer::SaysOutOfReach(response);
  }
  // Notes a stream's word; true when the server answers again after it was out of reach.
  bool NoteStream(bool reached) { return outOfReach_.exchange(!reached) && reached; }

 private:
  std::atomic<bool> outOfReach_{false};
};

}  // namespace gh
