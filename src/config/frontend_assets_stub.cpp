// Empty folder until the build generates the real one.
#include "config/frontend_assets.h"

namespace kalvo_lib {
constinit const kfw::EmbeddedAssets FRONTEND_ASSETS{};
}  // namespace kalvo_lib
