/*
 * Streams samples to disk behind a header that is written twice. Create() opens the file and
 * writes a header for zero frames, which reserves its space; Write() appends samples and counts
 * frames; Close() rewrites the header with the final count. The header's length depends only on
 * the encoding, so the rewrite does not touch the samples after it.
 */
#include "platform/audio/WavWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace gh {
namespace {

// Bytes go out low first, as RIFF requires, whatever the host's own order.
void Put16(std::ofstream& out, uint16_t v) {
  const char b[2] = {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
  out.write(b, 2);
}
void Put32(std::ofstream& out, uint32_t v) {
  const char b[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                     static_cast<char>((v >> 16) & 0xff), static_cast<char>(v >> 24)};
  out.write(b, 4);
}

}  // namespace

WavWriter::WavWriter(std::filesystem::path path, int channels, int sampleRate, Encoding encoding)
    : path_(std::move(path)), channels_(channels), sampleRate_(sampleRate), encoding_(encoding) {}

Result<std::unique_ptr<WavWriter>> WavWriter::Create(const std::filesystem::path& path,
                                                     int channels, int sampleRate,
                                                     Encoding encoding) {
  if (channels < 1 || channels > 8 || sampleRate <= 0) {
    return Error{"cannot write \"" + path.string() + "\": bad channel count or sample rate"};
  }
  auto writer = std::make_unique<WavWriter>(path, channels, sampleRate, encoding);
  writer->out_.open(path, std::ios::binary | std::ios::trunc);
  if (!writer->out_) return Error{"cannot create sound file \"" + path.string() + "\""};
  writer->WriteHeader();
  if (!writer->out_) return Error{"cannot write sound file \"" + path.string() + "\""};
  return writer;
}

WavWriter::~WavWriter() { (void)Close(); }

void WavWriter::WriteHeader() {
  const bool isFloat = encoding_ == Encoding::Float32;
  const uint32_t bytesPerSample = isFloat ? 4 : 2;
  const uint64_t dataBytes64 = frames_ * channels_ * bytesPerSample;
  // Capped 64 below the 32-bit limit because the RIFF size adds up to 50 bytes of chunks to it and
  // must not wrap. One second of 48 kHz stereo Float32 gives 384000 here and 384050 there.
  const uint32_t dataBytes = static_cast<uint32_t>(std::min<uint64_t>(dataBytes64, 0xffffffffu - 64));
  const uint32_t fmtSize = isFloat ? 18 : 16;
  out_.seekp(0);
  out_.write("RIFF", 4);
  Put32(out_, 4 + (8 + fmtSize) + (isFloat ? 12 : 0) + 8 + dataBytes);
  out_.write("WAVE", 4);
  out_.write("fmt ", 4);
  Put32(out_, fmtSize);
  Put16(out_, isFloat ? 3 : 1);
  Put16(out_, static_cast<uint16_t>(channels_));
  Put32(out_, static_cast<uint32_t>(sampleRate_));
  Put32(out_, static_cast<uint32_t>(sampleRate_ * channels_ * bytesPerSample));
  Put16(out_, static_cast<uint16_t>(channels_ * bytesPerSample));
  Put16(out_, static_cast<uint16_t>(bytesPerSample * 8));
  if (isFloat) {
    Put16(out_, 0);  // no extension
    out_.write("fact", 4);
    Put32(out_, 4);
    Put32(out_, static_cast<uint32_t>(frames_));
  }
  out_.write("data", 4);
  Put32(out_, dataBytes);
  out_.seekp(0, std::ios::end);
}

Status WavWriter::Write(std::span<const float> samples) {
  if (!out_.is_open()) return Error{"sound file \"" + path_.string() + "\" is closed"};
  // The divisor is at least 1: only Create() opens the file, and it refuses fewer channels.
  if (samples.size() % channels_ != 0) return Error{"a partial frame for \"" + path_.string() + "\""};
  if (encoding_ == Encoding::Float32) {
    out_.write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * sizeof(float)));
  } else {
    std::vector<int16_t> pcm(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
      // Scaling by 32767 keeps both ends inside int16_t: 1 gives 32767, -1 gives -32767 and 0.5
      // gives 16384.
      pcm[i] = static_cast<int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    }
    out_.write(reinterpret_cast<const char*>(pcm.data()),
               static_cast<std::streamsize>(pcm.size() * sizeof(int16_t)));
  }
  if (!out_) return Error{"cannot write sound file \"" + path_.string() + "\" (disk full?)"};
  // Counted only after the stream has accepted the samples, so framesWritten() leaves out a
  // refused block.
  frames_ += samples.size() / channels_;
  return Ok();
}

Status WavWriter::Close() {
  // A second call, such as the destructor's after an explicit Close(), ends here.
  if (!out_.is_open()) return Ok();
  WriteHeader();
  out_.close();
  // Stream errors are sticky, so an earlier failed Write() is reported here too.
  if (out_.fail()) return Error{"cannot finish sound file \"" + path_.string() + "\""};
  return Ok();
}

}  // namespace gh
