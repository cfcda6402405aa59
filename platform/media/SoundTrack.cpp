/*
 * Reads a clip's best audio stream from start to end through a context of its own, converts each
 * decoded frame to planar float at the mixer's rate, and collects the samples in one growing
 * vector per channel. Packets go to the decoder, drain() takes out the frames that are ready, and
 * convert() appends them. At the end of input the decoder is flushed first and the resampler
 * second, as each may still hold samples.
 */
#include "platform/media/SoundTrack.h"

#include "platform/audio/Mixer.h"
#include "platform/media/MediaInput.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace gh {
namespace {

struct ResamplerFreer {
  // swr_free() wants the address of a pointer, which it also clears; here that is the parameter's
  // own copy.
  void operator()(SwrContext* s) const { swr_free(&s); }
};

}  // namespace

Result<ClipHandle> SoundTrack::Decode(const MediaLocation& location,
                                      const std::atomic<bool>& abort, const std::string& label) {
  auto format = MediaInput::Open(location, abort, label);
  if (!format.ok()) return format.error();
  AVFormatContext& f = **format;
  const int stream = av_find_best_stream(&f, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (stream < 0) return ClipHandle();
  auto decoder = MediaInput::OpenDecoder(f, stream, 1, "the sound of " + label);
  if (!decoder.ok()) return decoder.error();
  AVCodecContext& d = **decoder;
  if (d.ch_layout.nb_channels <= 0 || d.sample_rate <= 0) {
    return Error{"the sound of " + label + " has no valid channel count or rate"};
  }
  // Only the number of channels is known here, so FFmpeg's default layout for that number is used.
  // The number is saved first because the uninit call clears it.
  if (d.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    const int n = d.ch_layout.nb_channels;
    av_channel_layout_uninit(&d.ch_layout);
    av_channel_layout_default(&d.ch_layout, n);
  }
  const int channels = d.ch_layout.nb_channels == 1 ? 1 : 2;
  AVChannelLayout outLayout;
  av_channel_layout_default(&outLayout, channels);
  SwrContext* rawSwr = nullptr;
  int rc = swr_alloc_set_opts2(&rawSwr, &outLayout, AV_SAMPLE_FMT_FLTP, Mixer::SAMPLE_RATE,
                               &d.ch_layout, d.sample_fmt, d.sample_rate, 0, nullptr);
  std::unique_ptr<SwrContext, ResamplerFreer> swr(rawSwr);
  if (rc < 0 || (rc = swr_init(swr.get())) < 0) {
    return Error{"cannot convert the sound of " + label + ": " + ffmpeg::ErrorText(rc)};
  }

  std::vector<std::vector<float>> planar(channels);
  ffmpeg::FramePtr frame(av_frame_alloc());
  ffmpeg::PacketPtr packet(av_packet_alloc());
  if (!frame || !packet) return Error{"out of memory decoding the sound of " + label};
  // Converts `samples` input samples (none: flush the resampler) onto the planar channels.
  auto convert = [&](const uint8_t** in, int samples) {
    // An upper bound, not the exact number. With 1000 samples stored and room for 1100, the
    // vectors grow to 2100; if 1024 arrive, they are cut back to 2024. A failed conversion adds
    // nothing.
    const int room = swr_get_out_samples(swr.get(), samples);
    if (room <= 0) return;
    uint8_t* outs[2];
    const size_t at = planar[0].size();
    for (int c = 0; c < channels; ++c) {
      planar[c].resize(at + room);
      outs[c] = reinterpret_cast<uint8_t*>(planar[c].data() + at);
    }
    const int got = swr_convert(swr.get(), outs, room, in, samples);
    for (int c = 0; c < channels; ++c) planar[c].resize(at + (got > 0 ? got : 0));
  };
  auto drain = [&] {
    while (avcodec_receive_frame(&d, frame.get()) == 0) {
      convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
      av_frame_unref(frame.get());
    }
  };
  while ((rc = av_read_frame(&f, packet.get())) >= 0) {
    // Damaged packets are skipped: the rest of the sound still plays.
    if (packet->stream_index == stream) avcodec_send_packet(&d, packet.get());
    av_packet_unref(packet.get());
    drain();
  }
  // An abort also ends the loop with an error, so sound that was only partly read is not returned
  // as a clip.
  if (rc != AVERROR_EOF) {
    return Error{"cannot read the sound of " + label + ": " + ffmpeg::ErrorText(rc)};
  }
  // A null packet marks the end of input and makes the decoder give out the frames it was holding
  // back.
  avcodec_send_packet(&d, nullptr);
  drain();
  convert(nullptr, 0);
  if (planar[0].empty()) return ClipHandle();
  return AudioClip::FromPlanar("sound of " + label, std::move(planar), Mixer::SAMPLE_RATE);
}

}  // namespace gh
