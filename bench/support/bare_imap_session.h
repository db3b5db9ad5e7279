#pragma once
// The floor of an IMAP fetch: a minimal client over TLS to a server's port on 127.0.0.1 (its certificate checked as
// "imap.test", TCP_NODELAY as our transport sets it), blocking reads, nothing read of the answers but their lines and
// the literal lengths that frame them.

#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>
#include <asio/write.hpp>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tolvanic {

class BareImapSession {
 public:
  struct Answer {
    std::size_t bytes = 0;    // the whole answer, the tagged completion included
    std::size_t fetches = 0;  // untagged FETCH responses
  };

  // Connects, reads the greeting, logs in and selects INBOX.
  BareImapSession(std::uint16_t port, const std::string& caFile, const std::string& user, const std::string& password)
      : tls_(asio::ssl::context::tls_client), stream_(io_, tls_) {
    tls_.load_verify_file(caFile);
    tls_.set_verify_mode(asio::ssl::verify_peer);
    SSL_set_tlsext_host_name(stream_.native_handle(), "imap.test");
    stream_.set_verify_callback(asio::ssl::host_name_verification("imap.test"));
    stream_.next_layer().connect({asio::ip::make_address_v4("127.0.0.1"), port});
    stream_.next_layer().set_option(asio::ip::tcp::no_delay(true));
    stream_.handshake(asio::ssl::stream_base::client);
    readUntilTag("*");
    command("LOGIN " + quoted(user) + " " + quoted(password));
    command("SELECT INBOX");
  }

  // Sends a command and reads its answer up to its tagged completion, which must be OK.
  Answer command(const std::string& text) {
    const std::string tag = "b" + std::to_string(++tags_);
    asio::write(stream_, asio::buffer(tag + " " + text + "\r\n"));
    return readUntilTag(tag);
  }

 private:
  static std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  }

  Answer readUntilTag(std::string_view tag) {
    Answer answer;
    bool responseStart = true;
    for (;;) {
      const std::string_view line = nextLine(answer);
      if (responseStart) {
        if (line.substr(0, tag.size()) == tag && line.size() > tag.size() && line[tag.size()] == ' ') {
          if (tag != "*" && line.substr(tag.size() + 1, 3) != "OK ")
            throw std::runtime_error("the server refused a command: " + std::string(line));
          return answer;
        }
        if (line.substr(0, 2) == "* " && line.find(" FETCH ") != std::string_view::npos) ++answer.fetches;
      }
      // "{n}" ending a line announces n bytes of the same response, after which its line goes on.
      responseStart = true;
      if (line.size() > 2 && line.back() == '}') {
        const auto open = line.rfind('{');
        if (open != std::string_view::npos) {
          skip(std::strtoull(line.data() + open + 1, nullptr, 10), answer);
          responseStart = false;
        }
      }
    }
  }

  void fill() {
    if (start_ > 0) {
      buffer_.erase(0, start_);
      start_ = 0;
    }
    char chunk[65536];
    buffer_.append(chunk, stream_.read_some(asio::buffer(chunk)));
  }

  // The next line without its CRLF; valid until the next read.
  std::string_view nextLine(Answer& answer) {
    for (std::size_t from = start_;;) {
      const auto end = buffer_.find("\r\n", from);
      if (end != std::string::npos) {
        const std::string_view line(buffer_.data() + start_, end - start_);
        answer.bytes += end + 2 - start_;
        start_ = end + 2;
        return line;
      }
      const std::size_t seen = buffer_.size() - start_;  // its last byte may be the CR
      fill();
      from = start_ + (seen > 0 ? seen - 1 : 0);
    }
  }

  void skip(std::size_t count, Answer& answer) {
    answer.bytes += count;
    while (buffer_.size() - start_ < count) {
      count -= buffer_.size() - start_;
      start_ = buffer_.size();
      fill();
    }
    start_ += count;
  }

  asio::io_context io_;
  asio::ssl::context tls_;
  asio::ssl::stream<asio::ip::tcp::socket> stream_;
  std::string buffer_;
  std::size_t start_ = 0;
  int tags_ = 0;
};

}  // namespace tolvanic
