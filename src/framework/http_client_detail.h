#pragma once
// Pieces shared by the client's message rules and its Winsock adapter.

#include <string>
#include <string_view>

#include "framework/http_client.h"

namespace kfw::detail {

enum class MessageState {
  NeedMore,    // the head or the framed body is not all there yet
  Complete,    // framed by Content-Length or chunked, or a status without body
  UntilClose,  // no framing: the body ends when the peer closes
  Invalid,
};
[[nodiscard]] MessageState message_state(std::string_view bytes);

// "GET <target> HTTP/1.1", Host, "Connection: close", the extra headers, empty line.
[[nodiscard]] std::string request_bytes(const Url& url, const HttpHeaders& extra);

}  // namespace kfw::detail
