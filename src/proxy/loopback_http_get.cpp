/*
 * Makes one GET to a loopback port and parses the answer by hand. loopbackHttpGet connects, writes
 * the request and gathers raw bytes until the peer closes, with each of these waits wrapped in
 * cancellable(). parseHttpResponse then works on the complete text: it checks the status line,
 * scans the fields for the body's framing, and cuts or joins the body to match. The parsing
 * helpers work on views into that text, which must outlive them, and bytes are copied when they go
 * into a body.
 */
#include "proxy/loopback_http_get.h"

#include "async/asio_cancellation.h"
#include "common/ascii.h"

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>
#include <asio/write.hpp>

#include <array>
#include <charconv>
#include <system_error>

namespace tolvanic {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Digits alone: an unsigned number takes no sign, and one past std::size_t is not read.
std::optional<std::size_t> parseNumber(std::string_view digits, int base = 10) {
  std::size_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // from_chars stops at the first character it cannot use, so the end is compared too: "12a" would
  // otherwise be read as 12.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// RFC 9112 section 7.1: size lines (extensions after ';' ignored) and their data, up to the last chunk; trailers
// are not needed.
std::optional<std::string> joinChunks(std::string_view rest) {
  std::string body;
  for (;;) {
    // For "4\r\nabcd\r\n0\r\n\r\n" the first round reads size 4, appends "abcd" and drops 6 bytes,
    // data and line end together. The second round reads size 0 and returns "abcd". Input that
    // runs out before a zero size gives nullopt.
    const auto lineEnd = rest.find("\r\n");
    if (lineEnd == std::string_view::npos) return std::nullopt;
    // The ';' found may lie beyond this line, in later data, or be missing (npos, the largest
    // value). Taking the smaller position keeps the size inside its own line.
    const auto size = parseNumber(trimmed(rest.substr(0, std::min(lineEnd, rest.find(';')))), 16);
    if (!size) return std::nullopt;
    rest.remove_prefix(lineEnd + 2);
    if (*size == 0) return body;
    // Weighed without adding to the size, which may be as large as a std::size_t holds.
    if (rest.size() < 2 || *size > rest.size() - 2 || rest.substr(*size, 2) != "\r\n") return std::nullopt;
    body.append(rest.substr(0, *size));
    rest.remove_prefix(*size + 2);
  }
}

}  // namespace

std::optional<LoopbackHttpResponse> parseHttpResponse(std::string_view raw) {
  const auto headEnd = raw.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) return std::nullopt;
  // The last field keeps its line end, so every line in `head` ends in "\r\n" and the searches
  // below always find one. With no fields, `head` is empty once the status line is removed.
  std::string_view head = raw.substr(0, headEnd + 2);
  const std::string_view rest = raw.substr(headEnd + 4);

  // RFC 9112 section 4: "HTTP/1.x" SP 3DIGIT SP reason.
  const auto statusEnd = head.find("\r\n");
  const std::string_view statusLine = head.substr(0, statusEnd);
  // In "HTTP/1.1 200 OK" the minor version is at index 7, a space at 8, the status at 9 to 11 and
  // another space at 12. A line that ends right after the status, 12 characters long, is accepted
  // too.
  if (statusLine.size() < 12 || statusLine.substr(0, 7) != "HTTP/1." || !isAsciiDigit(statusLine[7]) ||
      statusLine[8] != ' ' || (statusLine.size() > 12 && statusLine[12] != ' '))
    return std::nullopt;
  const auto status = parseNumber(statusLine.substr(9, 3));
  if (!status) return std::nullopt;
  head.remove_prefix(statusEnd + 2);

  bool chunked = false;
  std::optional<std::size_t> length;
  while (!head.empty()) {
    const auto lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    head.remove_prefix(lineEnd + 2);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const auto name = line.substr(0, colon);
    const auto value = trimmed(line.substr(colon + 1));
    if (asciiEqualsNoCase(name, "Transfer-Encoding")) {
      const auto lowered = asciiLowered(value);
      // Chunked framing counts when it is the last coding named, as in "gzip, chunked". Just the
      // chunks are undone; the gzip layer stays in the body.
      chunked = lowered.size() >= 7 && lowered.compare(lowered.size() - 7, 7, "chunked") == 0;
    } else if (asciiEqualsNoCase(name, "Content-Length")) {
      length = parseNumber(value);
      if (!length) return std::nullopt;
    }
  }

  LoopbackHttpResponse response{static_cast<long>(*status), {}};
  // Chunked framing wins over a Content-Length when both are present. Bytes after the announced
  // length are dropped.
  if (chunked) {
    auto body = joinChunks(rest);
    if (!body) return std::nullopt;
    response.body = std::move(*body);
  } else if (length) {
    if (rest.size() < *length) return std::nullopt;
    response.body = std::string(rest.substr(0, *length));
  } else {
    response.body = std::string(rest);
  }
  return response;
}

asio::awaitable<std::optional<LoopbackHttpResponse>> loopbackHttpGet(
    NetworkPort port, std::string target, std::vector<std::pair<std::string, std::string>> headers,
    std::size_t maxBytes, CancellationToken token) {
  using asio::ip::tcp;
  tcp::socket socket(co_await asio::this_coro::executor);
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  auto connect = [&](auto use) { return socket.async_connect(endpoint, use); };
  co_await cancellable(token, connect);

  std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  // The read loop below ends normally when the peer closes, so the server is asked not to keep the
  // connection open.
  request += "Connection: close\r\n\r\n";
  auto send = [&](auto use) { return asio::async_write(socket, asio::buffer(request), use); };
  co_await cancellable(token, send);

  std::string raw;
  std::array<char, 4096> chunk{};
  for (;;) {
    std::size_t count = 0;
    auto receive = [&](auto use) { return socket.async_read_some(asio::buffer(chunk), use); };
    try {
      count = co_await cancellable(token, receive);
    } catch (const std::system_error& failure) {
      // asio reports the peer's orderly close as an eof error, which here marks the end of the
      // answer. Other errors go on to the caller.
      if (failure.code() != asio::error::eof) throw;
      break;
    }
    raw.append(chunk.data(), count);
    // The cap covers the head as well as the body. It is tested after the append, so `raw` can
    // exceed it by at most one chunk of 4096 bytes.
    if (raw.size() > maxBytes) co_return std::nullopt;
  }
  co_return parseHttpResponse(raw);
}

}  // namespace tolvanic
