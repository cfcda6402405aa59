/*
 * Moves samples from a ring or a microphone reader through an encoder into numbered files of fixed
 * length. Begin() opens chunk 0 and then starts the writer thread, which from there on alone uses
 * encoder_, framesInChunk_, closedBytes_ and chunkIndex_, so these need no lock. WriterLoop()
 * fetches blocks and WriteSamples() cuts them at chunk borders. Other threads see progress through
 * atomics and the failure through a mutex. Stop() raises stopping_ and joins the thread, after a
 * last drain.
 */
#include "platform/record/SoundTrackRecorder.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/record/ChunkSummary.h"

namespace gh {

std::filesystem::path SoundTrackRecorder::ChunkFile(const std::filesystem::path& folder,
                                                    std::string_view track, SoundFormat format,
                                                    int index) {
  char number[16];
  // The number carries both separators, so track "mix" with index 3 in Opus gives "mix-0003.opus".
  std::snprintf(number, sizeof number, "-%04d.", index);
  return folder / (std::string(track) + number + SoundFormatName(format));
}

// The sizes read options_, which works because it is declared before the other members. With the
// defaults the ring holds 4 * 48000 * 2 = 384000 samples, and a chunk is 10 * 48000 = 480000
// frames.
SoundTrackRecorder::SoundTrackRecorder(SoundTrackOptions options)
    : options_(std::move(options)),
      ring_(static_cast<size_t>(options_.ringSeconds * options_.sampleRate) * options_.channels),
      encoder_(options_.format, options_.channels, options_.sampleRate),
      chunkFrames_(static_cast<uint64_t>(options_.chunkSeconds * options_.sampleRate)) {}

std::unique_ptr<SoundTrackRecorder> SoundTrackRecorder::Start(SoundTrackOptions options,
                                                              RecordFailure* failure) {
  return Begin(std::unique_ptr<SoundTrackRecorder>(new SoundTrackRecorder(std::move(options))),
               failure);
}

std::unique_ptr<SoundTrackRecorder> SoundTrackRecorder::Begin(
    std::unique_ptr<SoundTrackRecorder> r, RecordFailure* failure) {
  if (RecordStatus st = r->encoder_.Open(ChunkFile(r->options_.folder, r->options_.track,
                                                   r->options_.format, 0))) {
    *failure = *st;
    return nullptr;
  }
  // The thread keeps a raw pointer. It stays good because moving the unique_ptr does not move the
  // object, and the destructor joins the thread before the members go.
  r->writer_ = std::thread([raw = r.get()] { raw->WriterLoop(); });
  return r;
}

std::unique_ptr<SoundTrackRecorder> SoundTrackRecorder::StartFromMicrophone(
    SoundTrackOptions options, std::unique_ptr<MicrophoneReader> source, RecordFailure* failure) {
  options.channels = 1;
  options.sampleRate = source->sampleRate();
  options.ringSeconds = 0.1;  // the ring stays unused
  std::unique_ptr<SoundTrackRecorder> r(new SoundTrackRecorder(std::move(options)));
  // The source must be in place before Begin() starts the thread, which reads source_ without a
  // lock to choose its input.
  r->source_ = std::move(source);
  return Begin(std::move(r), failure);
}

SoundTrackRecorder::~SoundTrackRecorder() { (void)Stop(); }

void SoundTrackRecorder::OnOutput(std::span<const float> interleaved) noexcept {
  ring_.Write(interleaved);
}

uint64_t SoundTrackRecorder::droppedFrames() const {
  if (source_) return 0;
  // The ring counts single samples, so the count is divided by the channels to give frames.
  return ring_.dropped() / static_cast<uint64_t>(options_.channels);
}

void SoundTrackRecorder::SetFailure(RecordFailure failure) {
  MutexLock lock(failureMutex_);
  // The first failure is kept, as later ones tend to follow from it. The flag is raised after
  // failure_ is filled, so failure() can skip the lock while the flag is down and still finds the
  // value once it is up.
  if (!failure_) failure_ = std::move(failure);
  failed_.store(true, std::memory_order_release);
}

RecordStatus SoundTrackRecorder::failure() const {
  if (!failed_.load(std::memory_order_acquire)) return std::nullopt;
  MutexLock lock(failureMutex_);
  return failure_;
}

// Writes `samples`, which must hold whole frames, and moves to the next file whenever a chunk is
// full. With room for 100 frames and a block of 4800, the first pass writes 100 and changes chunk,
// and the second writes 4700. Returns false after the first failure, which is then stored.
bool SoundTrackRecorder::WriteSamples(std::span<const float> samples) {
  const size_t channels = static_cast<size_t>(options_.channels);
  while (!samples.empty()) {
    const uint64_t room = chunkFrames_ - framesInChunk_;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(room, samples.size() / channels));
    if (RecordStatus st = encoder_.Write(samples.first(n * channels))) {
      SetFailure(*st);
      return false;
    }
    samples = samples.subspan(n * channels);
    framesInChunk_ += n;
    framesWritten_.fetch_add(n, std::memory_order_relaxed);
    // The next chunk is opened at once, even if no more sound follows, so the last one can end up
    // empty; WriterLoop() deals with that.
    if (framesInChunk_ == chunkFrames_) {
      if (RecordStatus st = encoder_.Close()) {
        SetFailure(*st);
        return false;
      }
      const auto closed = ChunkFile(options_.folder, options_.track, options_.format, chunkIndex_);
      std::error_code ec;
      closedBytes_ += std::filesystem::file_size(closed, ec);
      // The review reads the summary instead of decoding the chunk; one that cannot be made
      // (logged) is made again when the session is opened.
      (void)ChunkSummary::Make(closed);
      ++chunkIndex_;
      framesInChunk_ = 0;
      if (RecordStatus st = encoder_.Open(
              ChunkFile(options_.folder, options_.track, options_.format, chunkIndex_))) {
        SetFailure(*st);
        return false;
      }
    }
    bytes_.store(closedBytes_ + encoder_.bytes(), std::memory_order_relaxed);
  }
  return true;
}

void SoundTrackRecorder::WriterLoop() {
  // A tenth of a second at a time: 4800 frames, or 9600 samples, for 48000 Hz stereo.
  std::vector<float> block(static_cast<size_t>(options_.sampleRate / 10) * options_.channels);
  bool writing = true;
  for (;;) {
    // The flag is read before the drain, not after. Samples that arrived before Stop() are then
    // still fetched by one more full pass; checking afterwards could miss those that came in
    // between.
    const bool last = stopping_.load(std::memory_order_acquire);
    size_t n;
    while ((n = source_ ? source_->Read(block) : ring_.Read(block)) > 0) {
      // After a failure the input is still emptied, but the samples are thrown away.
      if (writing) writing = WriteSamples(std::span<const float>(block.data(), n));
    }
    if (last) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (writing) {
    if (RecordStatus st = encoder_.Close()) {
      SetFailure(*st);
    }
    // A chunk that never got a sample is not kept.
    const auto last = ChunkFile(options_.folder, options_.track, options_.format, chunkIndex_);
    // Chunk 0 is kept even when empty, so a track that ended without sound still has its file.
    if (framesInChunk_ == 0 && chunkIndex_ > 0) {
      std::error_code ec;
      std::filesystem::remove(last, ec);
    } else if (!failed_.load(std::memory_order_acquire)) {
      (void)ChunkSummary::Make(last);
    }
  }
  std::error_code ec;
  bytes_.store(closedBytes_ + std::filesystem::file_size(ChunkFile(options_.folder, options_.track,
                                                                   options_.format, chunkIndex_),
                                                         ec),
               std::memory_order_relaxed);
}

RecordStatus SoundTrackRecorder::Stop() {
  if (stopped_) return failure();
  stopped_ = true;
  stopping_.store(true, std::memory_order_release);
  if (writer_.joinable()) writer_.join();
  // The reader is let go only after the join, since the writer thread uses it until its last pass.
  source_.reset();
  return failure();
}

}  // namespace gh
