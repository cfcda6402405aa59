/*
 * Generates test signals, measures rendered audio, writes sound files through FFmpeg and sets up
 * the audio fixture. A test typically feeds a generated sine to a player, renders through the
 * fixture, takes one channel and measures its level or frequency. The fixture's audio service runs
 * offline and does not follow frames, so sound advances just as far as a test renders. Runtime,
 * service and scene are built anew for each test, on a temporary content folder that outlives
 * them.
 */
#include "tests/audio/AudioTestSupport.h"

#include <cmath>
#include <numbers>
#include <random>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "platform/audio/RegisterAudioComponents.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneManager.h"

namespace gh::test {

std::vector<float> Sine(double hz, double seconds, int rate, float amplitude) {
  // Rounded, not truncated: a product such as 0.29 * 100 can land just below the whole number and
  // would lose a sample.
  std::vector<float> out(static_cast<size_t>(std::llround(seconds * rate)));
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / rate));
  }
  return out;
}

std::vector<float> Channel(const std::vector<float>& stereo, int channel) {
  std::vector<float> out(stereo.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = stereo[2 * i + channel];
  return out;
}

float Rms(const float* x, size_t n) {
  // An empty range counts as silence and avoids dividing by zero.
  if (n == 0) return 0;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += double(x[i]) * x[i];
  return static_cast<float>(std::sqrt(sum / n));
}

float Peak(const std::vector<float>& x) {
  float p = 0;
  for (float v : x) p = std::max(p, std::abs(v));
  return p;
}

// N rising crossings enclose N - 1 periods. Crossings at 10, 110 and 210 with rate 48000 give 2 *
// 48000 / 200 = 480 Hz. Fewer than two crossings enclose no period, so the result is 0.
double Frequency(const std::vector<float>& x, int rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      // Linear interpolation places the crossing between two samples: -0.1 followed by 0.3 crosses
      // a quarter of the way along. The divisor cannot be zero, as the first value is negative and
      // the second is not.
      const double at = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * rate / (last - first);
}

Status EncodeFile(const std::filesystem::path& path, const std::vector<float>& mono, int rate,
                  const std::string& codecName) {
  const AVCodec* codec = avcodec_find_encoder_by_name(codecName.c_str());
  if (!codec) return Error{"no " + codecName + " encoder"};
  AVFormatContext* fmt = nullptr;
  if (avformat_alloc_output_context2(&fmt, nullptr, nullptr, path.c_str()) < 0 || !fmt) {
    return Error{"no container for " + path.string()};
  }
  AVStream* stream = avformat_new_stream(fmt, nullptr);
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  enc->sample_rate = rate;
  av_channel_layout_default(&enc->ch_layout, 1);
  // The encoder's first listed format is used, or 16 bits when it lists none; the switch below
  // converts the samples to match.
  enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  enc->bit_rate = 128000;
  enc->time_base = AVRational{1, rate};
  // Some containers keep the codec's setup data in their own header. The encoder has to know this
  // before it is opened.
  if (fmt->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  Status result = Ok();
  if (avcodec_open2(enc, codec, nullptr) < 0) {
    result = Error{"cannot open the " + codecName + " encoder"};
  }
  if (result.ok()) {
    // Copied after opening, since the encoder fills in its setup data and frame size then.
    avcodec_parameters_from_context(stream->codecpar, enc);
    stream->time_base = enc->time_base;
    if (avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(fmt, nullptr) < 0) {
      result = Error{"cannot write " + path.string()};
    }
  }
  if (result.ok()) {
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // A frame size of 0 means the encoder takes any number of samples, as PCM does.
    const int chunk = enc->frame_size > 0 ? enc->frame_size : 1024;
    const bool smallLast = codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME |
                                                  AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    // One frame may yield no packet or several. Timestamps are rescaled because writing the header
    // may have changed the stream's time base.
    auto drain = [&] {
      while (avcodec_receive_packet(enc, packet) == 0) {
        av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
        packet->stream_index = stream->index;
        av_interleaved_write_frame(fmt, packet);
      }
    };
    for (size_t at = 0; at < mono.size(); at += chunk) {
      const int n = static_cast<int>(std::min<size_t>(chunk, mono.size() - at));
      // Encoders that insist on full frames get the last one padded with silence: with frames of
      // 1024, 2500 samples leave 452 for the last frame, followed by 572 zeros.
      frame->nb_samples = enc->frame_size > 0 && !smallLast ? enc->frame_size : n;
      frame->format = enc->sample_fmt;
      av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
      frame->sample_rate = rate;
      av_frame_get_buffer(frame, 0);
      for (int i = 0; i < frame->nb_samples; ++i) {
        const float v = i < n ? mono[at + i] : 0.0f;
        // With a single channel, planar and interleaved layouts are the same, so data[0] serves
        // both.
        switch (enc->sample_fmt) {
          case AV_SAMPLE_FMT_FLTP:
          case AV_SAMPLE_FMT_FLT:
            reinterpret_cast<float*>(frame->data[0])[i] = v;
            break;
          case AV_SAMPLE_FMT_S32:
          case AV_SAMPLE_FMT_S32P:
            // The factor lies just below 2^31, so a sample of 1.0 still fits in 32 bits.
            reinterpret_cast<int32_t*>(frame->data[0])[i] = static_cast<int32_t>(v * 2147483000.0f);
            break;
          default:
            reinterpret_cast<int16_t*>(frame->data[0])[i] = static_cast<int16_t>(v * 32767.0f);
        }
      }
      // The time base is 1/rate, so timestamps simply count samples.
      frame->pts = static_cast<int64_t>(at);
      avcodec_send_frame(enc, frame);
      drain();
      av_frame_unref(frame);
    }
    // A null frame makes the encoder give up the packets it still holds; they have to be written
    // before the trailer.
    avcodec_send_frame(enc, nullptr);
    drain();
    av_write_trailer(fmt);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avio_closep(&fmt->pb);
  }
  avcodec_free_context(&enc);
  avformat_free_context(fmt);
  return result;
}

TempDir::TempDir() {
  // One generator per process, randomly seeded, so folders of tests running side by side get
  // different names.
  static std::mt19937_64 random{std::random_device{}()};
  path_ = std::filesystem::temp_directory_path() / ("gh-audio-" + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form does not throw on a file system error, which matters in a destructor.
  std::filesystem::remove_all(path_, ec);
}

void AudioTest::SetUp() {
  RegisterAudioComponents();
  Log::SetEcho(false);
  // Discards log lines left by earlier tests.
  Log::TakeLines();
  RuntimeOptions options;
  options.fixedStep = 0.01;
  options.contentRoot = content_.path();
  runtime_ = std::make_unique<Runtime>(options);
  AudioServiceOptions audio;
  audio.output = AudioOutput::Offline;
  audio.followFrames = false;
  auto service = AudioService::Start(audio);
  ASSERT_TRUE(service.ok()) << service.message();
  // The runtime owns the service from here on; audio_ merely points to it.
  audio_ = &runtime_->services().Add(std::move(*service));
  scene_ = &runtime_->scenes().CreateScene("AudioTest");
}

void AudioTest::TearDown() {
  scene_ = nullptr;
  // Destroys the service and the scene with the runtime, while content_ still exists: the folder
  // goes later, with the fixture's members.
  runtime_.reset();
  audio_ = nullptr;
}

SceneObject& AudioTest::NewObject(const std::string& name) { return scene_->CreateRoot(name); }

std::filesystem::path AudioTest::SoundFolder() {
  auto folder = content_.path() / "assets" / "audio";
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace gh::test
