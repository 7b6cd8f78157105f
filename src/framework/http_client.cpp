// The HTTP/1.1 message rules of the client: status line, headers, and the three ways a
// body ends (Content-Length, chunked, the peer's close). Winsock is in http_client_win.cpp.

#include "framework/http_client.h"

#include "base/ascii.h"
#include "framework/http_client_detail.h"

namespace kfw {
namespace {

using kbase::ascii::iequals;

constexpr std::string_view kHeadEnd = "\r\n\r\n";

struct Head {
  int status = 0;
  std::string reason{};
  HttpHeaders headers{};
  std::size_t body_start = 0;
};

kbase::Result<Head> parse_head(std::string_view bytes) {
  const std::size_t end = bytes.find(kHeadEnd);
  if (end == std::string_view::npos)
    return kbase::Error{"réponse HTTP incomplète : fin de l'en-tête absente"};
  Head head;
  head.body_start = end + kHeadEnd.size();
  std::string_view text = bytes.substr(0, end);
  const std::size_t line_end = text.find("\r\n");
  std::string_view status_line = text.substr(0, line_end);
  text = line_end == std::string_view::npos ? std::string_view{} : text.substr(line_end + 2);

  // "HTTP/1.x SP 3DIGIT [SP reason]"
  if (status_line.size() < 12 || status_line.substr(0, 7) != "HTTP/1." || status_line[8] != ' ')
    return kbase::Error{"ligne de statut HTTP invalide"};
  int status = 0;
  for (std::size_t i = 9; i < 12; ++i) {
    if (status_line[i] < '0' || status_line[i] > '9')
      return kbase::Error{"ligne de statut HTTP invalide"};
    status = status * 10 + (status_line[i] - '0');
  }
  if (status_line.size() > 12 && status_line[12] != ' ')
    return kbase::Error{"ligne de statut HTTP invalide"};
  head.status = status;
  if (status_line.size() > 13) head.reason = std::string(status_line.substr(13));

  while (!text.empty()) {
    const std::size_t next = text.find("\r\n");
    std::string_view line = text.substr(0, next);
    text = next == std::string_view::npos ? std::string_view{} : text.substr(next + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return kbase::Error{"en-tête HTTP invalide"};
    head.headers.emplace_back(std::string(line.substr(0, colon)),
                              std::string(kbase::ascii::trim_blanks(line.substr(colon + 1))));
  }
  return head;
}

std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) return v;
  return std::nullopt;
}

bool has_no_body(int status) {
  return (status >= 100 && status < 200) || status == 204 || status == 304;
}

bool is_chunked(const HttpHeaders& headers) {
  auto te = find_header(headers, "transfer-encoding");
  if (!te) return false;
  // The last coding decides; only "chunked" is understood.
  std::string_view codings = *te;
  const std::size_t comma = codings.rfind(',');
  return iequals(kbase::ascii::trim_blanks(
                     comma == std::string_view::npos ? codings : codings.substr(comma + 1)),
                 "chunked");
}

std::optional<std::size_t> content_length(const HttpHeaders& headers, bool& invalid) {
  invalid = false;
  auto value = find_header(headers, "content-length");
  if (!value) return std::nullopt;
  if (value->empty() || value->size() > 15 ||
      value->find_first_not_of("0123456789") != std::string::npos) {
    invalid = true;
    return std::nullopt;
  }
  return static_cast<std::size_t>(std::stoull(*value));
}

enum class ChunkState { Done, NeedMore, Invalid };

// Decodes a chunked body; `consumed` is how many bytes of `bytes` the body took.
ChunkState decode_chunked(std::string_view bytes, std::string& body, std::size_t& consumed) {
  std::size_t pos = 0;
  body.clear();
  for (;;) {
    const std::size_t line_end = bytes.find("\r\n", pos);
    if (line_end == std::string_view::npos) return ChunkState::NeedMore;
    std::string_view size_text = bytes.substr(pos, line_end - pos);
    size_text = kbase::ascii::trim_blanks(size_text.substr(0, size_text.find(';')));
    if (size_text.empty() || size_text.size() > 15) return ChunkState::Invalid;
    std::size_t size = 0;
    for (char c : size_text) {
      int digit = (c >= '0' && c <= '9')   ? c - '0'
                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                           : -1;
      if (digit < 0) return ChunkState::Invalid;
      size = size * 16 + static_cast<std::size_t>(digit);
    }
    pos = line_end + 2;
    if (size == 0) {
      // Trailers, then an empty line.
      for (;;) {
        const std::size_t trailer_end = bytes.find("\r\n", pos);
        if (trailer_end == std::string_view::npos) return ChunkState::NeedMore;
        const bool empty = trailer_end == pos;
        pos = trailer_end + 2;
        if (empty) {
          consumed = pos;
          return ChunkState::Done;
        }
      }
    }
    if (bytes.size() - pos < size + 2) return ChunkState::NeedMore;
    if (bytes.substr(pos + size, 2) != "\r\n") return ChunkState::Invalid;
    body.append(bytes.substr(pos, size));
    pos += size + 2;
  }
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  return find_header(headers, name);
}

std::vector<std::string> HttpResponse::headers_named(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) out.push_back(v);
  return out;
}

namespace detail {

MessageState message_state(std::string_view bytes) {
  auto head = parse_head(bytes);
  if (!head)
    return bytes.find(kHeadEnd) == std::string_view::npos ? MessageState::NeedMore
                                                          : MessageState::Invalid;
  if (has_no_body(head->status)) return MessageState::Complete;
  std::string_view rest = bytes.substr(head->body_start);
  if (is_chunked(head->headers)) {
    std::string body;
    std::size_t consumed = 0;
    switch (decode_chunked(rest, body, consumed)) {
      case ChunkState::Done:
        return MessageState::Complete;
      case ChunkState::NeedMore:
        return MessageState::NeedMore;
      case ChunkState::Invalid:
        return MessageState::Invalid;
    }
  }
  bool invalid = false;
  if (auto length = content_length(head->headers, invalid))
    return rest.size() >= *length ? MessageState::Complete : MessageState::NeedMore;
  if (invalid) return MessageState::Invalid;
  return MessageState::UntilClose;
}

std::string request_bytes(const Url& url, const HttpHeaders& extra) {
  std::string out = "GET ";
  out.append(url.request_target()).append(" HTTP/1.1\r\nHost: ").append(url.host());
  if (auto port = url.port()) out.append(1, ':').append(std::to_string(*port));
  out.append("\r\nConnection: close\r\n");
  for (const auto& [name, value] : extra) out += name + ": " + value + "\r\n";
  out += "\r\n";
  return out;
}

}  // namespace detail

kbase::Result<HttpResponse> parse_http_response(std::string_view bytes) {
  auto head = parse_head(bytes);
  if (!head) return head.error();
  HttpResponse response;
  response.status = head->status;
  response.reason = std::move(head->reason);
  response.headers = std::move(head->headers);
  if (has_no_body(response.status)) return response;
  std::string_view rest = bytes.substr(head->body_start);
  if (is_chunked(response.headers)) {
    std::size_t consumed = 0;
    switch (decode_chunked(rest, response.body, consumed)) {
      case ChunkState::Done:
        return response;
      case ChunkState::NeedMore:
        return kbase::Error{"réponse HTTP tronquée (corps par blocs)"};
      case ChunkState::Invalid:
        return kbase::Error{"corps HTTP par blocs invalide"};
    }
  }
  bool invalid = false;
  auto length = content_length(response.headers, invalid);
  if (invalid) return kbase::Error{"Content-Length invalide"};
  if (length) {
    if (rest.size() < *length)
      // clang-format off
      return kbase::Error{"réponse HTTP tronquée : " + std::to_string(rest.size()) + " octets sur " + std::to_string(*length)};
    // clang-format on
    response.body = std::string(rest.substr(0, *length));
    return response;
  }
  response.body = std::string(rest);
  return response;
}

}  // namespace kfw
