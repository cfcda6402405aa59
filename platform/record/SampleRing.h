// SampleRing: a single-producer, single-consumer ring of float samples, allocated once.
//
// The producer (the audio thread) calls Write(), which copies what fits, drops the rest and
// counts it; it takes no lock and allocates nothing. The consumer (the encoder's thread) calls
// Read(). Exactly one thread on each side.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace gh {

class SampleRing {
 public:
  // Room for `capacity` samples (rounded up to a power of two).
  explicit SampleRing(size_t capacity) {
    size_t size = 1;
    while (size < capacity) size <<= 1;
    buffer_.assign(size, 0.0f);
    mask_ = size - 1;
  }

  // Producer: copies as much of `samples` as fits; gives how many were taken.
  size_t Write(std::span<const float> samples) noexcept {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    const uint64_t tail = tail_.load(std::memory_order_acquire);
    const size_t room = buffer_.size() - static_cast<size_t>(head - tail);
    const size_t n = std::min(room, samples.size());
    for (size_t i = 0; i < n; ++i) buffer_[(head + i) & mask_] = samples[i];
    head_.store(head + n, std::memory_order_release);
    if (n < samples.size()) dropped_.fetch_add(samples.size() - n, std::memory_order_relaxed);
    return n;
  }

  // Consumer: moves up to out.size() samples into `out`; gives how many.
  size_t Read(std::span<float> out) noexcept {
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    const uint64_t head = head_.load(std::memory_order_acquire);
    const size_t n = std::min(static_cast<size_t>(head - tail), out.size());
    for (size_t i = 0; i < n; ++i) out[i] = buffer_[(tail + i) & mask_];
    tail_.store(tail + n, std::memory_order_release);
    return n;
  }

  size_t capacity() const { return buffer_.size(); }
  // Samples the producer could not fit, since the ring was made.
  uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  std::vector<float> buffer_;
  size_t mask_ = 0;
  std::atomic<uint64_t> head_{0};
  std::atomic<uint64_t> tail_{0};
  std::atomic<uint64_t> dropped_{0};
};

}  // namespace gh
