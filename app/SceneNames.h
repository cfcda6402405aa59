// Whether a scene name names one of the app's scenes.
#pragma once

#include <string_view>

namespace gh {

// True when `name` is a scene the running Runtime's library can load. Otherwise logs an error
// naming the scene and the reason (no such scene, or a scene file that cannot be read) and
// returns false. Main thread only.
bool IsAppScene(std::string_view name);

}  // namespace gh
