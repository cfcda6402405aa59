// Registers the moderation behaviours with the component registry. Call once at start.
#pragma once

namespace gh {

void RegisterModerationComponents();

}  // namespace gh
