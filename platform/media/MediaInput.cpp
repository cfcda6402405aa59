/*
 * Opens FFmpeg inputs and decoders and turns their failures into messages carrying the caller's
 * label. Open() and OpenDevice() prepare the options or the input format and meet in OpenWith();
 * OpenDecoder() then works on a stream of the context they return. That context keeps a pointer to
 * the abort flag, so the flag must outlive it.
 */
#include "platform/media/MediaInput.h"

#include <mutex>

extern "C" {
#include <libavdevice/avdevice.h>
}

namespace gh {
namespace {

// FFmpeg calls this while it blocks; a result other than 0 makes the operation give up with an
// error. Relaxed order is enough because no other data is read on the strength of the flag.
int Interrupted(void* flag) {
  return static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed) ? 1 : 0;
}

// FFmpeg's own console chatter ("format detected only with low score...") is kept quiet; every
// failure that matters reaches the log through the messages made here.
void QuietLibraryLog() {
  // The log level belongs to the whole process, so setting it once serves every input.
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

Result<ffmpeg::FormatPtr> OpenWith(const AVInputFormat* inputFormat, const std::string& url,
                                   AVDictionary* options, const std::atomic<bool>& abort,
                                   const std::string& label) {
  QuietLibraryLog();
  // Takes the options over at once, so that the early return below frees them too.
  std::unique_ptr<AVDictionary, ffmpeg::DictionaryFreer> owned(options);
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return Error{"out of memory opening " + label};
  // The context is allocated by hand so that the callback is in place before opening, which can
  // itself block.
  raw->interrupt_callback.callback = Interrupted;
  raw->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(&abort);
  // avformat_open_input frees the dictionary it is given and leaves one with the options it did
  // not use, so ownership is released before the call and taken up again after it.
  AVDictionary* dict = owned.release();
  // On failure avformat_open_input frees the context.
  int rc = avformat_open_input(&raw, url.c_str(), inputFormat, &dict);
  owned.reset(dict);
  if (rc < 0) return Error{"cannot open " + label + ": " + ffmpeg::ErrorText(rc)};
  // From here on the smart pointer closes the input on an early return.
  ffmpeg::FormatPtr format(raw);
  if ((rc = avformat_find_stream_info(format.get(), nullptr)) < 0) {
    return Error{"cannot read " + label + ": " + ffmpeg::ErrorText(rc)};
  }
  return format;
}

}  // namespace

Result<ffmpeg::FormatPtr> MediaInput::Open(const MediaLocation& location,
                                           const std::atomic<bool>& abort,
                                           const std::string& label) {
  AVDictionary* options = nullptr;
  // Limits which protocols FFmpeg may use for this input, including for anything the input itself
  // refers to.
  av_dict_set(&options, "protocol_whitelist", location.protocols.c_str(), 0);
  if (location.network) av_dict_set_int(&options, "rw_timeout", NETWORK_TIMEOUT_MICROSECONDS, 0);
  return OpenWith(nullptr, location.url, options, abort, label);
}

Result<ffmpeg::FormatPtr> MediaInput::OpenDevice(const char* format, const std::string& url,
                                                 const std::atomic<bool>& abort,
                                                 const std::string& label) {
  static std::once_flag registered;
  // Device formats cannot be found by name until they are registered.
  std::call_once(registered, [] { avdevice_register_all(); });
  const AVInputFormat* input = av_find_input_format(format);
  if (!input) return Error{"cannot open " + label + ": this build has no " + format + " input"};
  return OpenWith(input, url, nullptr, abort, label);
}

Result<ffmpeg::CodecPtr> MediaInput::OpenDecoder(AVFormatContext& format, int stream,
                                                 int threads, const std::string& label) {
  const AVCodecParameters* parameters = format.streams[stream]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  if (!codec) return Error{label + " uses a format this build cannot decode"};
  ffmpeg::CodecPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder) return Error{"out of memory decoding " + label};
  // Carries over the stream's size, format and codec setup data, which the decoder needs before it
  // is opened.
  int rc = avcodec_parameters_to_context(decoder.get(), parameters);
  if (rc < 0) return Error{"cannot decode " + label + ": " + ffmpeg::ErrorText(rc)};
  // Zero or a negative count becomes 1, since FFmpeg reads 0 as leave to choose the number itself.
  decoder->thread_count = threads > 0 ? threads : 1;
  // Tells the decoder the unit of the packets' timestamps.
  decoder->pkt_timebase = format.streams[stream]->time_base;
  if ((rc = avcodec_open2(decoder.get(), codec, nullptr)) < 0) {
    return Error{"cannot decode " + label + ": " + ffmpeg::ErrorText(rc)};
  }
  return decoder;
}

}  // namespace gh
