/*
 * Reduces a sound file to a small drawable summary, lowest and highest sample per bucket plus a
 * coarse spectrum, and caches it in a side file next to the sound. Get() tries that cache through
 * Load() and otherwise decodes the sound, computes the summary with FromSamples() and stores it
 * for next time; Make() computes and stores without looking at the cache. The sound's size in
 * bytes, written into the header, ties a summary to its chunk: a different size makes Load()
 * refuse it.
 */
#include "platform/record/ChunkSummary.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>

#include "platform/audio/AudioDecoder.h"
#include "platform/core/Log.h"
#include "platform/record/Fft.h"

namespace gh {

namespace {

constexpr char MAGIC[8] = {'g', 'h', 'o', 'v', 'w', '0', '1', '\n'};

// Written and read as raw memory, so field order and sizes are the file format: 32 bytes without
// padding, in the machine's own byte order. The wave pairs follow, then the spectrum rows.
struct Header {
  char magic[8];
  uint64_t chunkBytes;
  uint32_t samples;
  uint32_t buckets;
  uint32_t spectrumColumns;
  uint32_t bins;
};

int16_t ToSample(float v) {
  return static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
}

}  // namespace

std::filesystem::path ChunkSummary::FileFor(const std::filesystem::path& chunk) {
  return chunk.string() + ".overview";
}

ChunkSummary ChunkSummary::FromSamples(std::span<const float> mono) {
  ChunkSummary s;
  s.samples_ = static_cast<uint32_t>(mono.size());
  // Rounds up, so a last, partly filled bucket is kept: one sample more than a full bucket gives
  // two buckets. Empty input gives none.
  const size_t buckets = (mono.size() + BUCKET_SAMPLES - 1) / BUCKET_SAMPLES;
  s.wave_.resize(2 * buckets);
  for (size_t b = 0; b < buckets; ++b) {
    const auto part = mono.subspan(b * BUCKET_SAMPLES,
                                   std::min<size_t>(BUCKET_SAMPLES, mono.size() - b * BUCKET_SAMPLES));
    const auto [lo, hi] = std::minmax_element(part.begin(), part.end());
    s.wave_[2 * b] = ToSample(*lo);
    s.wave_[2 * b + 1] = ToSample(*hi);
  }
  // Sound shorter than one FFT window keeps its wave but gets no spectrum columns. The clamp
  // further down relies on this, as its upper bound would otherwise be negative.
  if (mono.size() < static_cast<size_t>(FFT_SIZE)) return s;

  // Computed on the first call and shared afterwards; the language makes this initialisation
  // thread-safe. The weights fall to 0 at both ends, which reduces leakage between bins.
  static const std::vector<float> hann = [] {
    std::vector<float> w(FFT_SIZE);
    for (int i = 0; i < FFT_SIZE; ++i) {
      w[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (FFT_SIZE - 1)));
    }
    return w;
  }();
  const int perColumn = ANALYSIS_RATE / SPECTRUM_COLUMNS_PER_SECOND;
  const size_t columns = (mono.size() + perColumn - 1) / perColumn;
  s.spectrumColumnsStored_ = static_cast<uint32_t>(columns);
  s.spectrum_.resize(columns * SPECTRUM_BINS);
  std::vector<std::complex<float>> window(FFT_SIZE);
  for (size_t c = 0; c < columns; ++c) {
    const auto centre = static_cast<int64_t>(c * perColumn + perColumn / 2);
    // The window is centred on its column but pushed inward at the edges: the first columns start
    // at sample 0, and the last ones end at the final sample.
    const int64_t from = std::clamp<int64_t>(centre - FFT_SIZE / 2, 0,
                                             static_cast<int64_t>(mono.size()) - FFT_SIZE);
    for (int k = 0; k < FFT_SIZE; ++k) window[k] = {mono[from + k] * hann[k], 0.0f};
    Fft::Transform(window);
    uint8_t* row = &s.spectrum_[c * SPECTRUM_BINS];
    for (int b = 0; b < SPECTRUM_BINS; ++b) {
      // A full-scale sine gives |X| = FFT_SIZE / 4 under the Hann window.
      const float amplitude = std::abs(window[b]) / (FFT_SIZE / 4.0f);
      // The lower limit of 1e-9, or -180 dB, keeps digital silence from taking the logarithm of
      // zero.
      const float db = 20.0f * std::log10(std::max(amplitude, 1e-9f));
      // Maps FLOOR_DB..0 dB onto 0..1, with FLOOR_DB negative. Full scale gives 255, the floor and
      // below give 0, and a level halfway between gives 0.5, stored as 128.
      const float level = std::clamp((db - FLOOR_DB) / -FLOOR_DB, 0.0f, 1.0f);
      row[b] = static_cast<uint8_t>(std::lround(level * 255.0f));
    }
  }
  return s;
}

// False means that the caller has to compute the summary anew. With spectrum false, only the wave
// is read, though the stored column count is still kept.
bool ChunkSummary::Load(const std::filesystem::path& chunk, uint64_t chunkBytes, bool spectrum) {
  std::ifstream in(FileFor(chunk), std::ios::binary);
  if (!in) return false;
  Header h{};
  // The bucket count must follow from the sample count, worked out in 64 bits so that rounding up
  // cannot wrap for counts near the 32-bit limit.
  if (!in.read(reinterpret_cast<char*>(&h), sizeof h) ||
      std::memcmp(h.magic, MAGIC, sizeof MAGIC) != 0 || h.chunkBytes != chunkBytes ||
      h.bins != SPECTRUM_BINS ||
      h.buckets != (static_cast<uint64_t>(h.samples) + BUCKET_SAMPLES - 1) / BUCKET_SAMPLES ||
      h.spectrumColumns > h.buckets) {
    return false;
  }
  std::error_code ec;
  // Requiring the exact size rejects a cut-off or overlong file before the counts in its header
  // are used to size the vectors.
  const uint64_t expected = sizeof h + uint64_t{h.buckets} * 2 * sizeof(int16_t) +
                            uint64_t{h.spectrumColumns} * SPECTRUM_BINS;
  if (std::filesystem::file_size(FileFor(chunk), ec) != expected || ec) return false;
  samples_ = h.samples;
  spectrumColumnsStored_ = h.spectrumColumns;
  wave_.resize(2 * static_cast<size_t>(h.buckets));
  if (!in.read(reinterpret_cast<char*>(wave_.data()),
               static_cast<std::streamsize>(wave_.size() * sizeof(int16_t)))) {
    return false;
  }
  spectrum_.clear();
  if (spectrum) {
    spectrum_.resize(static_cast<size_t>(h.spectrumColumns) * SPECTRUM_BINS);
    if (!in.read(reinterpret_cast<char*>(spectrum_.data()),
                 static_cast<std::streamsize>(spectrum_.size()))) {
      return false;
    }
  }
  return true;
}

RecordStatus ChunkSummary::Store(const std::filesystem::path& chunk, uint64_t chunkBytes) const {
  static std::atomic<uint64_t> counter{0};
  const auto file = FileFor(chunk);
  // Process id and counter make the name distinct between processes and between calls within one.
  // The file sits in the same directory, so the rename stays on one file system and readers find
  // either the old summary or the complete new one.
  const std::filesystem::path temporary =
      file.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  Header h{};
  std::memcpy(h.magic, MAGIC, sizeof MAGIC);
  h.chunkBytes = chunkBytes;
  h.samples = samples_;
  h.buckets = static_cast<uint32_t>(buckets());
  // spectrum_ must still hold this many columns when it is stored, or the size check in Load()
  // will refuse the file.
  h.spectrumColumns = spectrumColumnsStored_;
  h.bins = SPECTRUM_BINS;
  // The inner block closes the stream before the rename; the flush inside it makes ok cover
  // buffered bytes too.
  bool ok;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&h), sizeof h);
    out.write(reinterpret_cast<const char*>(wave_.data()),
              static_cast<std::streamsize>(wave_.size() * sizeof(int16_t)));
    out.write(reinterpret_cast<const char*>(spectrum_.data()),
              static_cast<std::streamsize>(spectrum_.size()));
    out.flush();
    ok = static_cast<bool>(out);
  }
  std::error_code ec;
  if (ok) std::filesystem::rename(temporary, file, ec);
  if (!ok || ec) {
    const int error = errno;
    std::filesystem::remove(temporary, ec);
    Log::Warning("Overview: cannot keep the summary " + file.string());
    return RecordFailure{CodeForWriteErrno(error), "The sound's summary cannot be kept"};
  }
  return std::nullopt;
}

RecordStatus ChunkSummary::Decode(const std::filesystem::path& chunk, ChunkSummary* out) {
  auto decoded = AudioDecoder::DecodeFile(chunk, ANALYSIS_RATE, true);
  if (!decoded.ok()) {
    Log::Warning("Overview: " + decoded.message());
    return RecordFailure{RecordErrorCode::Invalid, "A sound file cannot be read"};
  }
  *out = FromSamples((*decoded)[0]);
  return std::nullopt;
}

RecordStatus ChunkSummary::Get(const std::filesystem::path& chunk, bool spectrum,
                               ChunkSummary* out) {
  std::error_code ec;
  // Measured before decoding: if the chunk grows meanwhile, the stored size no longer matches and
  // the next Load() refuses the summary.
  const uint64_t bytes = std::filesystem::file_size(chunk, ec);
  if (ec) {
    Log::Warning("Overview: cannot read " + chunk.string() + ": " + ec.message());
    return RecordFailure{RecordErrorCode::NotFound, "A sound file cannot be read"};
  }
  ChunkSummary s;
  if (s.Load(chunk, bytes, spectrum)) {
    *out = std::move(s);
    return std::nullopt;
  }
  // After this, a failure to store is ignored, since the summary in memory is complete and only
  // the cache is missing.
  if (RecordStatus st = Decode(chunk, &s)) return st;
  (void)s.Store(chunk, bytes);
  // Cleared only after storing, so the cache keeps the spectrum for a later caller that wants it.
  if (!spectrum) s.spectrum_.clear();
  *out = std::move(s);
  return std::nullopt;
}

RecordStatus ChunkSummary::Make(const std::filesystem::path& chunk) {
  std::error_code ec;
  const uint64_t bytes = std::filesystem::file_size(chunk, ec);
  if (ec) return RecordFailure{RecordErrorCode::NotFound, "A sound file cannot be read"};
  ChunkSummary s;
  if (RecordStatus st = Decode(chunk, &s)) return st;
  // Here a failed store is the result, because writing the side file is the whole purpose of the
  // call.
  return s.Store(chunk, bytes);
}

}  // namespace gh
