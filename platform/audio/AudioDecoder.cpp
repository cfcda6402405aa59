/*
 * Decodes the audio stream of a file through the FFmpeg libraries into planar float samples.
 * Packets of the chosen stream go to the decoder, the frames that come out go through a resampler,
 * and the result is appended to one vector per output channel. At the end of the file the decoder
 * is flushed first and the resampler second, because the decoder's last frames still have to pass
 * through the resampler.
 */
#include "platform/audio/AudioDecoder.h"

#include <memory>

#include "platform/audio/FfmpegSupport.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace gh {

using ffmpeg::ErrorText;

Result<std::vector<std::vector<float>>> AudioDecoder::DecodeFile(const std::filesystem::path& path,
                                                                int sampleRate, bool mono) {
  const std::string label = "audio file \"" + path.string() + "\"";
  AVFormatContext* rawFormat = nullptr;
  int rc = avformat_open_input(&rawFormat, path.c_str(), nullptr, nullptr);
  if (rc < 0) return Error{"cannot open " + label + ": " + ErrorText(rc)};
  // The owner takes the context right after a successful open, so each later return frees it. A
  // failed open leaves nothing to free.
  ffmpeg::FormatPtr format(rawFormat);
  if ((rc = avformat_find_stream_info(format.get(), nullptr)) < 0) {
    return Error{"cannot read " + label + ": " + ErrorText(rc)};
  }
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (stream < 0 || !codec) return Error{label + " holds no audio it can decode"};

  ffmpeg::CodecPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder) return Error{"out of memory decoding " + label};
  avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar);
  if ((rc = avcodec_open2(decoder.get(), codec, nullptr)) < 0) {
    return Error{"cannot decode " + label + ": " + ErrorText(rc)};
  }
  if (decoder->ch_layout.nb_channels <= 0 || decoder->sample_rate <= 0) {
    return Error{label + " has no valid channel count or sample rate"};
  }
  // Some streams give only a channel count. The resampler needs to know which channel is which, so
  // the default layout for that count is used, such as left and right for 2.
  if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    const int n = decoder->ch_layout.nb_channels;
    av_channel_layout_uninit(&decoder->ch_layout);
    av_channel_layout_default(&decoder->ch_layout, n);
  }
  // A 6-channel file gives 2 channels, or 1 when `mono` is set.
  const int outChannels = mono || decoder->ch_layout.nb_channels == 1 ? 1 : 2;
  AVChannelLayout outLayout;
  av_channel_layout_default(&outLayout, outChannels);

  SwrContext* rawSwr = nullptr;
  // FLTP is planar float, one buffer per channel, which is why scratch and planar are laid out
  // that way.
  rc = swr_alloc_set_opts2(&rawSwr, &outLayout, AV_SAMPLE_FMT_FLTP, sampleRate,
                           &decoder->ch_layout, decoder->sample_fmt, decoder->sample_rate, 0,
                           nullptr);
  ffmpeg::ResamplerPtr swr(rawSwr);
  if (rc < 0 || !swr || (rc = swr_init(swr.get())) < 0) {
    return Error{"cannot convert " + label + ": " + ErrorText(rc)};
  }

  std::vector<std::vector<float>> planar(outChannels);
  ffmpeg::FramePtr frame(av_frame_alloc());
  ffmpeg::PacketPtr packet(av_packet_alloc());
  std::vector<float> scratch[2];

  auto convert = [&](const uint8_t** in, int inSamples) -> Status {
    // An upper bound that includes samples the resampler still holds. From 44100 to 48000, 441
    // input samples make about 480, but a single call may return more or fewer.
    const int room = swr_get_out_samples(swr.get(), inSamples);
    if (room <= 0) return Ok();
    uint8_t* outs[2];
    for (int c = 0; c < outChannels; ++c) {
      scratch[c].resize(room);
      outs[c] = reinterpret_cast<uint8_t*>(scratch[c].data());
    }
    const int got = swr_convert(swr.get(), outs, room, in, inSamples);
    if (got < 0) return Error{"cannot convert " + label + ": " + ErrorText(got)};
    for (int c = 0; c < outChannels; ++c) {
      // Only the `got` samples written are kept; the rest of scratch is spare room or left from an
      // earlier call.
      planar[c].insert(planar[c].end(), scratch[c].begin(), scratch[c].begin() + got);
    }
    return Ok();
  };
  // Takes out every frame the decoder has ready. EAGAIN means it wants another packet and EOF that
  // it is fully flushed, so both are normal ends.
  auto drain = [&]() -> Status {
    while (true) {
      rc = avcodec_receive_frame(decoder.get(), frame.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return Ok();
      if (rc < 0) return Error{"cannot decode " + label + ": " + ErrorText(rc)};
      // extended_data also reaches the planes of frames with more channels than the fixed data
      // array can hold.
      Status s = convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
      av_frame_unref(frame.get());
      if (!s.ok()) return s;
    }
  };

  // A damaged packet is counted and skipped, so the rest of the file still decodes. The count
  // shows only in the error for a file that yields no samples.
  int badPackets = 0;
  while ((rc = av_read_frame(format.get(), packet.get())) >= 0) {
    if (packet->stream_index == stream) {
      rc = avcodec_send_packet(decoder.get(), packet.get());
      if (rc < 0 && rc != AVERROR(EAGAIN)) ++badPackets;
      Status s = drain();
      if (!s.ok()) ++badPackets;
    }
    // Packets of other streams hold references too, so this runs for each packet read.
    av_packet_unref(packet.get());
  }
  // A null packet tells the decoder that no more input comes, which makes it release the frames it
  // was holding back.
  avcodec_send_packet(decoder.get(), nullptr);
  if (Status s = drain(); !s.ok()) return s.error();
  if (Status s = convert(nullptr, 0); !s.ok()) return s.error();  // what the resampler holds

  // Channel 0 stands for both, since convert() adds the same number of samples to each.
  if (planar[0].empty()) {
    return Error{label + " holds no decodable samples" +
                 (badPackets ? " (" + std::to_string(badPackets) + " damaged packets)" : "")};
  }
  return planar;
}

// The decoded samples are moved into the clip. FromPlanar() can still refuse them, for a rate
// outside the clip limits or a sample that is not finite.
Result<ClipHandle> AudioDecoder::DecodeClip(const std::filesystem::path& path, std::string name,
                                            int sampleRate) {
  auto planar = DecodeFile(path, sampleRate);
  if (!planar.ok()) return planar.error();
  return AudioClip::FromPlanar(std::move(name), std::move(*planar), sampleRate);
}

}  // namespace gh
