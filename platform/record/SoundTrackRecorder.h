// SoundTrackRecorder: records one sound track of a session into chunk files as it goes.
//
// The producer side is OnOutput() (the mixer's output tap, or any feed of interleaved samples
// at the track's rate): on the real-time audio thread it only copies into a ring allocated when
// the recorder starts, and takes no lock. A writer thread of the recorder's own empties the ring
// every few milliseconds and encodes it (ChunkEncoder) into <folder>/<track>-0000.<ext>,
// <track>-0001.<ext>, ..., each CHUNK_SECONDS long and each a complete file once the next one
// begins. Samples that do not fit the ring (a stalled disk) are dropped and counted. As each
// chunk is closed, the writer thread also keeps its summary beside it (ChunkSummary: a decode of
// the chunk just written, tens of milliseconds per chunk), so a long session opens at once.
//
// A track can instead come from a microphone reader (StartFromMicrophone()): the writer thread
// then reads the shared capture itself, so nothing is added to the capture's thread.
//
// A failure on the writer thread (a full disk) ends the writing with what was written; the
// owner sees it through failure() and stops the recorder. Start(), Stop() and the getters:
// the owner's thread (the main thread in the app).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "platform/audio/MicrophoneReader.h"
#include "platform/audio/OutputTap.h"
#include "platform/core/ThreadSafety.h"
#include "platform/record/ChunkEncoder.h"
#include "platform/record/RecordFailure.h"
#include "platform/record/SampleRing.h"

namespace gh {

struct SoundTrackOptions {
  std::filesystem::path folder;
  std::string track = "mix";
  SoundFormat format = SoundFormat::Opus;
  int channels = 2;
  int sampleRate = 48000;
  double chunkSeconds = 10.0;
  double ringSeconds = 4.0;
};

class SoundTrackRecorder final : public OutputTap {
 public:
  // Opens the first chunk and starts the writer thread. Fails (with the encoder's code) when
  // the first chunk cannot be made.
  static std::unique_ptr<SoundTrackRecorder> Start(SoundTrackOptions options,
                                                   RecordFailure* failure);
  // The same for a mono track read from `source` on the writer thread; options' channels and
  // sample rate are taken from the reader. The recorder owns the reader and lets it go in Stop().
  static std::unique_ptr<SoundTrackRecorder> StartFromMicrophone(
      SoundTrackOptions options, std::unique_ptr<MicrophoneReader> source, RecordFailure* failure);
  ~SoundTrackRecorder();
  SoundTrackRecorder(const SoundTrackRecorder&) = delete;
  SoundTrackRecorder& operator=(const SoundTrackRecorder&) = delete;

  // Real-time side: copies the samples into the ring. No allocation, no lock.
  void OnOutput(std::span<const float> interleaved) noexcept override;

  // Writes out what the ring holds, closes the last chunk and ends the writer thread. The feed
  // must have stopped calling OnOutput() (remove the tap first). Gives the writer's failure, if
  // any. Called again, does nothing.
  RecordStatus Stop();

  // The writer's failure so far, if any.
  RecordStatus failure() const GH_EXCLUDES(failureMutex_);
  // Bytes of the chunk files written so far.
  uint64_t bytes() const { return bytes_.load(std::memory_order_relaxed); }
  // Frames encoded so far.
  uint64_t framesWritten() const { return framesWritten_.load(std::memory_order_relaxed); }
  uint64_t droppedFrames() const;

  // The file of chunk `index` of `track` in `folder`.
  static std::filesystem::path ChunkFile(const std::filesystem::path& folder,
                                         std::string_view track, SoundFormat format, int index);

 private:
  explicit SoundTrackRecorder(SoundTrackOptions options);
  // Opens the first chunk and starts the writer thread; nullptr (and `failure`) when it cannot.
  static std::unique_ptr<SoundTrackRecorder> Begin(std::unique_ptr<SoundTrackRecorder> r,
                                                   RecordFailure* failure);
  void WriterLoop();
  bool WriteSamples(std::span<const float> samples);
  void SetFailure(RecordFailure failure) GH_EXCLUDES(failureMutex_);

  SoundTrackOptions options_;
  std::unique_ptr<MicrophoneReader> source_;
  SampleRing ring_;
  ChunkEncoder encoder_;
  uint64_t chunkFrames_;
  uint64_t framesInChunk_ = 0;
  uint64_t closedBytes_ = 0;
  int chunkIndex_ = 0;
  std::thread writer_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> failed_{false};
  std::atomic<uint64_t> bytes_{0};
  std::atomic<uint64_t> framesWritten_{0};
  mutable Mutex failureMutex_;
  RecordStatus failure_ GH_GUARDED_BY(failureMutex_);
  bool stopped_ = false;
};

}  // namespace gh
