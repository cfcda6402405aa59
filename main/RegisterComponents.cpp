/*
 * Gathers the registration calls of the platform's UI, audio and media, of the tools, and of the
 * app's own areas into one function, so the program's start needs to know a single name.
 */
#include "main/RegisterComponents.h"

#include "accounts/RegisterAccountComponents.h"
#include "app/RegisterAppComponents.h"
#include "hunts/RegisterHuntComponents.h"
#include "moderation/RegisterModerationComponents.h"
#include "notify/RegisterNotifyComponents.h"
#include "permissions/RegisterPermissionComponents.h"
#include "platform/audio/RegisterAudioComponents.h"
#include "platform/media/RegisterMediaComponents.h"
#include "platform/ui/RegisterUi.h"
#include "stories/RegisterStoryComponents.h"
#include "tools/RegisterToolComponents.h"
#include "tools/camera/RegisterCameraComponents.h"
#include "tools/catball/RegisterCatBallComponents.h"
#include "tools/portal/RegisterPortalComponents.h"
#include "tools/rods/RegisterRodsComponents.h"
#include "tools/spiritbox/RegisterSpiritBoxComponents.h"
#include "tools/wordgen/RegisterWordGenComponents.h"

namespace gh {

// RunApp calls this as its first step, before it makes the Runtime and well before LoadNow opens
// the first scene. A layer's types are registered by this function only if its call is in the
// list, so a new layer needs both its include and its call.
void RegisterComponents() {
  // Each layer adds its registration call here as it gains component types.
  RegisterUiComponents();
  RegisterAudioComponents();
  RegisterMediaComponents();
  RegisterToolComponents();
  RegisterRodsComponents();
  RegisterCatBallComponents();
  RegisterPortalComponents();
  RegisterCameraComponents();
  RegisterSpiritBoxComponents();
  RegisterWordGenComponents();
  RegisterAppComponents();
  RegisterNotifyComponents();
  RegisterAccountComponents();
  RegisterStoryComponents();
  RegisterModerationComponents();
  RegisterPermissionComponents();
  RegisterHuntComponents();
}

}  // namespace gh
