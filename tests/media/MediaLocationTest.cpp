// Which clip names the decoder may open, and with which protocols.
#include <gtest/gtest.h>

#include "platform/media/MediaLocation.h"

namespace gh {
namespace {

// Feeds a table of clip names to MediaLocation::Parse and checks either the rewritten address with
// its protocol list or the reason for refusal. A row with a null url expects a refusal, and its
// third column is then a fragment of the message.
struct Case {
  const char* text;
  const char* url;        // nullptr: refused
  const char* protocols;  // or a part of the refusal
};

TEST(MediaLocationTest, AcceptsAbsolutePathsFileUrlsAndWebStreamsOnly) {
  // Local files come out with a "file:" prefix, which stops FFmpeg from reading "odd" in
  // "odd:name.mp4" as a protocol. Percent escapes are decoded for file addresses, so a%20b becomes
  // "a b", and the scheme is matched without regard to case.
  const Case cases[] = {
      {"/clips/a.mp4", "file:/clips/a.mp4", "file"},
      {"/clips/odd:name.mp4", "file:/clips/odd:name.mp4", "file"},
      {"file:///clips/a%20b.mp4", "file:/clips/a b.mp4", "file"},
      {"FILE://localhost/clips/a.mp4", "file:/clips/a.mp4", "file"},
      {"https://example.org/a.mp4", "https://example.org/a.mp4", "http,https,tcp,tls,crypto"},
      {"rtsp://cam.local/live", "rtsp://cam.local/live", "rtsp,rtp,udp,tcp,tls"},
      {"", nullptr, "no clip"},
      {"clips/a.mp4", nullptr, "not an absolute path"},
      {"concat:/a.mp4|/b.mp4", nullptr, "not an absolute path"},
      {"subfile,,start,0,end,9,,:/etc/passwd", nullptr, "not an absolute path"},
      {"data://text/plain;base64,AAAA", nullptr, "unsupported scheme"},
      {"file://otherhost/clips/a.mp4", nullptr, "not name a file on this device"},
      {"file:///clips/%00.mp4", nullptr, "NUL"},
      {"file:///clips/%zz.mp4", nullptr, "escape"},
      {"http:///a.mp4", nullptr, "names no host"},
      {"http://host/a\nb", nullptr, "control character"},
  };
  for (const Case& c : cases) {
    auto parsed = MediaLocation::Parse(c.text);
    if (c.url) {
      ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.message();
      EXPECT_EQ(parsed->url, c.url) << c.text;
      EXPECT_EQ(parsed->protocols, c.protocols) << c.text;
      // The network flag must agree with the protocol list: false for exactly "file", true for the
      // web and RTSP rows.
      EXPECT_EQ(parsed->network, parsed->protocols != "file") << c.text;
    } else {
      ASSERT_FALSE(parsed.ok()) << c.text;
      EXPECT_NE(parsed.message().find(c.protocols), std::string::npos)
          << c.text << ": " << parsed.message();
    }
  }
}

}  // namespace
}  // namespace gh
