#pragma once
// The program's front-end folder ("../gui/public" with the published web libraries),
// compiled in at build time.

#include "framework/embedded_assets.h"

namespace kalvo_lib::config {

// Defined by the data that the build generates from the folder.
extern const kfw::EmbeddedAssets FRONTEND_ASSETS;

}  // namespace kalvo_lib::config
