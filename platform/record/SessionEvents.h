// SessionEvents: the one call through which any part of the app adds an event to the hunt
// session that is running, if one is:
//
//   SessionEvents::Record("portal", "reverb", {{"on", true}});
//
// With no session running (no sink installed) the call does nothing. The session installs
// itself as the sink while it runs. The fields are written as they are given; nothing is kept
// after the call returns. Main thread only.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/record/EventField.h"

namespace gh {

class SessionEvents {
 public:
  class Sink {
   public:
    virtual void OnSessionEvent(std::string_view tool, std::string_view kind,
                                std::span<const EventField> fields) = 0;

   protected:
    ~Sink() = default;
  };

  static void Record(std::string_view tool, std::string_view kind,
                     std::initializer_list<EventField> fields = {}) {
    if (sink_) sink_->OnSessionEvent(tool, kind, {fields.begin(), fields.size()});
  }
  // Installs the sink (nullptr for none).
  static void SetSink(Sink* sink) { sink_ = sink; }
  static bool active() { return sink_ != nullptr; }

 private:
  static inline Sink* sink_ = nullptr;
};

}  // namespace gh
