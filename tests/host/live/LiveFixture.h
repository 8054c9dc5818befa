#pragma once

// A live view of the demo in a folder of the test's own, and a connection held open by hand, for
// what one exchange cannot show (a stream, a client that does not read, bytes that trickle in).

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/LiveHost.h"
#include "support/TempDir.h"

class LiveView : public ::testing::Test {
 protected:
  void SetUp() override {
    scenario_ = dir_ / "scenario.json";
    support::writeFile(scenario_, support::readFile(TEST_DATA_DIR "/scenarios/demo.json"));
    host_ = std::make_unique<support::LiveHost>(
        dir_.path(), std::vector<std::string>{scenario_.string(), "--module", TALLOWICK_MODULE});
  }
  std::uint16_t port() const { return host_->port(); }
  std::string withToken(const std::string& target) const {
    return target + (target.find('?') == std::string::npos ? "?" : "&") + "token=" + host_->token();
  }
  support::HttpReply get(const std::string& target) const {
    return support::exchange(port(), support::request("GET", port(), withToken(target)));
  }
  support::HttpReply post(const std::string& target, const std::string& type,
                          const std::string& body) const {
    return support::exchange(port(),
                             support::request("POST", port(), withToken(target), type, body));
  }
  std::string setting(const std::string& name) const {
    const nlohmann::json state = nlohmann::json::parse(get("/api/state").body);
    for (const nlohmann::json& s : state["settings"]) {
      if (s["name"] == name) return s["value"];
    }
    return "";
  }
  // A request that keeps its connection open, the Host header naming the view.
  std::string keptRequest(const std::string& target) const {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n\r\n";
  }

  support::TempDir dir_{"live"};
  std::filesystem::path scenario_;
  std::unique_ptr<support::LiveHost> host_;
};

class HeldConnection {
 public:
  // `receiveBuffer`, when given, is the socket's receive buffer, set before it connects: small,
  // it makes a client that does not read feel so to the host at once.
  explicit HeldConnection(std::uint16_t port, int receiveBuffer = 0) : socket_(io_) {
    namespace net = boost::asio;
    socket_.open(net::ip::tcp::v4());
    if (receiveBuffer > 0) socket_.set_option(net::socket_base::receive_buffer_size(receiveBuffer));
    socket_.connect({net::ip::make_address("127.0.0.1"), port});
  }
  // Sends what it can: a host that refuses may close before it has read everything.
  void send(const std::string& bytes) {
    boost::system::error_code ignored;
    boost::asio::write(socket_, boost::asio::buffer(bytes), ignored);
  }
  // Each wait below ends, false, once nothing has come for a minute: a test that fails never hangs.
  // Reads until `text` arrives after what was read so far (true) or the host closes (false).
  bool awaitNext(const std::string& text) {
    const std::size_t from = received_.size();
    while (received_.find(text, from) == std::string::npos) {
      if (!readSome()) return false;
    }
    return true;
  }
  // Reads until `text` has arrived, now or before (true) or the host closes (false).
  bool awaitText(const std::string& text) {
    while (received_.find(text) == std::string::npos) {
      if (!readSome()) return false;
    }
    return true;
  }
  // Reads until the host closes; everything read.
  const std::string& readToEnd() {
    while (readSome()) {
    }
    return received_;
  }
  const std::string& received() const { return received_; }
  void close() {
    boost::system::error_code ignored;
    socket_.close(ignored);
  }

 private:
  bool readSome() {
    char buffer[4096];
    boost::system::error_code error = boost::asio::error::timed_out;
    std::size_t got = 0;
    socket_.async_read_some(boost::asio::buffer(buffer),
                            [&](const boost::system::error_code& read, std::size_t count) {
                              error = read;
                              got = count;
                            });
    io_.restart();
    if (io_.run_for(std::chrono::minutes(1)) == 0) {
      socket_.cancel();
      io_.run();
    }
    received_.append(buffer, got);
    return !error;
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  std::string received_;
};

inline std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}
