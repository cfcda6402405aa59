// Registers the cat ball's component types (CatBall, GeneratedVideo).
#pragma once

namespace gh {

void RegisterCatBallComponents();

}  // namespace gh
