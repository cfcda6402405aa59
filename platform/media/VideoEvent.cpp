/*
 * Maps event kinds and error codes to fixed text; the strings are literals, so callers may keep
 * the pointers and free nothing.
 */
#include "platform/media/VideoEvent.h"

namespace gh {

const char* VideoEventKindName(VideoEventKind kind) {
  switch (kind) {
    case VideoEventKind::ReadyToPlay: return "ReadyToPlay";
    case VideoEventKind::Started: return "Started";
    case VideoEventKind::FirstFrameReady: return "FirstFrameReady";
    case VideoEventKind::FinishedPlaying: return "FinishedPlaying";
    case VideoEventKind::Stopped: return "Stopped";
    case VideoEventKind::Error: return "Error";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "Unknown";
}

const char* VideoErrorName(VideoError error) {
  switch (error) {
    case VideoError::None: return "None";
    case VideoError::BadLocation: return "BadLocation";
    case VideoError::OpenFailed: return "OpenFailed";
    case VideoError::DecodeFailed: return "DecodeFailed";
  }
  return "Unknown";
}

}  // namespace gh
