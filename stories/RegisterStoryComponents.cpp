/*
 * Enters the story component types in the global registry, each under a fixed string name, in one
 * call.
 */
#include "stories/RegisterStoryComponents.h"

#include "platform/core/Schema.h"
#include "stories/Comment.h"
#include "stories/GetStories.h"
#include "stories/NewStory.h"
#include "stories/ProfileScript.h"
#include "stories/ScrollViewDynamic.h"
#include "stories/StoryData.h"
#include "stories/StoryPreview.h"
#include "stories/StoryView.h"

namespace gh {

void RegisterStoryComponents() {
  auto& registry = ComponentRegistry::Global();
  // StoryData goes in ahead of StoryPreview and StoryView, the two types that name it as their
  // second template argument.
  registry.Add<StoryData>("StoryData");
  registry.Add<StoryPreview, StoryData>("StoryPreview");
  registry.Add<StoryView, StoryData>("StoryView");
  registry.Add<ScrollViewDynamic>("ScrollViewDynamic");
  registry.Add<GetStories>("GetStories");
  registry.Add<Comment>("Comment");
  registry.Add<NewStory>("NewStory");
  registry.Add<ProfileScript>("ProfileScript");
}

}  // namespace gh
