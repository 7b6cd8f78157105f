#pragma once
// The web view's own-origin request handler over the compiled-in folder.

#include "framework/asset_server.h"
#include "framework/http_client.h"
#include "framework/webview.h"

namespace kfw {

// Status, reason, Content-Type and (for pages) Content-Security-Policy, and the body.
[[nodiscard]] HttpResponse to_http_response(AssetResponse response);

// Answers each own-origin URL from the server's folder; the query takes no part.
[[nodiscard]] OwnOriginHandler own_origin_handler(AssetServer server);

}  // namespace kfw
