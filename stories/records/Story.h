// Story: the record stored, once, as the whole value of stories/{storyId}.
#pragma once

#include <cstdint>
#include <string>

namespace gh {

struct Story {
  std::string title;
  std::string postDate;  // local date and time of posting, in the culture's general form
  std::string authorId;
  std::string author;
  std::string content;
  int32_t votes = 0;
  int32_t timestamp = 0;  // seconds since 1970-01-01 00:00:00 UTC
  int32_t appVersion = 0;

  // One compact JSON object, members in field order.
  std::string ToJson() const;
};

}  // namespace gh
