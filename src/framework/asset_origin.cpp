#include "framework/asset_origin.h"

#include <utility>

namespace kfw {

HttpResponse to_http_response(AssetResponse response) {
  HttpResponse out;
  out.status = response.status;
  out.reason = response.status == 200   ? "OK"
               : response.status == 404 ? "Not Found"
                                        : "Internal Server Error";
  out.headers = response.headers();
  out.body = std::move(response.body);
  return out;
}

OwnOriginHandler own_origin_handler(AssetServer server) {
  return [server = std::move(server)](const Url& url) {
    return to_http_response(server.serve_path(url.path()));
  };
}

}  // namespace kfw
