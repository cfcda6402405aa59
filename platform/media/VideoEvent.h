// The kinds of event a VideoPlayer reports, and its error codes, with readable names for log
// lines ("Media Player Event: FinishedPlaying").
#pragma once

namespace gh {

enum class VideoEventKind {
  ReadyToPlay,      // once per opened clip, when its first picture can be shown
  Started,          // Play() began a play (also a play begun by itself, see autoPlay)
  FirstFrameReady,  // the first picture of a play is on the player's picture
  FinishedPlaying,  // once, when a play that does not loop reaches the clip's end
  Stopped,          // Stop() ended a play before its end
  Error,            // the clip cannot be opened or decoded; the error code says why
};

enum class VideoError {
  None,          // every event but Error
  BadLocation,   // not an absolute path or an allowed URL
  OpenFailed,    // missing, unreadable, or not a video the decoder knows
  DecodeFailed,  // reading or decoding failed during a play
};

// "ReadyToPlay", "Started", "FirstFrameReady", "FinishedPlaying", "Stopped", "Error".
const char* VideoEventKindName(VideoEventKind kind);
// "None", "BadLocation", "OpenFailed", "DecodeFailed".
const char* VideoErrorName(VideoError error);

}  // namespace gh
