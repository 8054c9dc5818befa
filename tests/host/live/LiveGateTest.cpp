// The live view against other programs on the machine: who gets a place, which requests are read
// at all, which POSTs are taken, and what a client that does not read costs.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "LiveFixture.h"

namespace {

using support::exchange;

// Connections that another program holds without the token, each opened again as the host
// closes it, on a thread of their own until the end of the scope.
class Hogs {
 public:
  // The sockets are opened on the new thread, so the constructor returns before they are connected
  // and the caller's first requests may run while they are still being made.
  Hogs(std::uint16_t port, std::string opening, std::size_t count)
      : thread_([this, port, opening = std::move(opening), count] {
          namespace net = boost::asio;
          net::io_context io;
          std::vector<net::ip::tcp::socket> sockets;
          // Closing first lets the same socket object connect again. The connect and the opening
          // write still block; non-blocking mode is set last and serves the read loop below.
          // Errors are dropped here because a connect that failed shows as an error at the next
          // read, and is then tried again.
          const auto open = [&](net::ip::tcp::socket& socket) {
            boost::system::error_code error;
            socket.close(error);
            socket.connect({net::ip::make_address("127.0.0.1"), port}, error);
            if (!error && !opening.empty()) net::write(socket, net::buffer(opening), error);
            socket.non_blocking(true, error);
          };
          for (std::size_t i = 0; i < count; ++i) {
            sockets.emplace_back(io);
            open(sockets.back());
          }
          while (!stop_) {
            for (net::ip::tcp::socket& socket : sockets) {
              char byte;
              boost::system::error_code error;
              // would_block means the host still holds the connection, which is then left alone.
              // End of file or another error means it was closed, and a byte that arrives leaves
              // `error` clear, which differs from would_block too, so an answered connection is
              // also replaced.
              socket.read_some(net::buffer(&byte, 1), error);
              // Closed by the host, or answered: another takes its place.
              if (error != net::error::would_block) open(socket);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  // The flag is looked at once a pass, so the join waits for the pass under way. The sockets
  // belong to the thread's function and close as it returns. Without the join, destroying a
  // running std::thread would end the test program.
  ~Hogs() {
    stop_ = true;
    thread_.join();
  }

 private:
  // Declared before thread_, as members are initialised in that order and the thread reads the
  // flag as soon as it runs.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(LiveView, ConnectionsWithoutTheTokenLeaveTheUsersRequestsAnswered) {
  const std::string line = "GET /api/state HTTP/1.1\r\n";
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
  struct Case {
    const char* what;
    std::string opening;
  };
  const std::vector<Case> cases = {
      {"silent", ""},
      {"a request line never ended", "GET /api/state?tok"},
      {"headers never ended", line + host + "X-Slow: 1\r\n"},
      {"complete headers without the token", line + host + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Forty is more than the 32 connections with the token that the next test holds at once. The
    // object lives for one case, so its connections are gone before the next case opens its own.
    const Hogs hogs(port(), c.opening, 40);
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(get("/api/state").status, 200);
  }
}

TEST_F(LiveView, TrustedConnectionsAreBoundedTheLongestIdleClosedFirst) {
  std::vector<std::unique_ptr<HeldConnection>> held;
  for (int i = 0; i < 32; ++i) {
    held.push_back(std::make_unique<HeldConnection>(port()));
    // No "Connection: close" is sent, so the connection stays open after its reply. Waiting for
    // each reply before opening the next makes the idle order the index order: held[0] has been
    // idle longest.
    held.back()->send(keptRequest(withToken("/api/state")));
    ASSERT_TRUE(held.back()->awaitNext("\"generation\""));
  }
  // The user is never turned away: the connection idle longest gives its place.
  EXPECT_EQ(get("/api/state").status, 200);
  // awaitNext looks only at bytes after those already read. A late rest of the first reply's body
  // holds no status line, so false here means that the host closed the connection.
  EXPECT_FALSE(held.front()->awaitNext("HTTP/1.1"));
  // The second oldest still answers, so making room for one request cost one connection.
  held[1]->send(keptRequest(withToken("/api/state")));
  EXPECT_TRUE(held[1]->awaitNext("\"generation\""));
}

TEST_F(LiveView, EventStreamsAreBoundedAndAClosedOneGivesItsPlaceAtOnce) {
  const auto openStream = [&] {
    auto stream = std::make_unique<HeldConnection>(port());
    stream->send(keptRequest(withToken("/api/events")));
    // Waiting for the first event proves that the host has taken the stream before the next is
    // opened, which fixes their order of age. It is an EXPECT because a lambda that returns a
    // value cannot hold an ASSERT.
    EXPECT_TRUE(stream->awaitNext("event: state"));
    return stream;
  };
  std::vector<std::unique_ptr<HeldConnection>> streams;
  for (int i = 0; i < 8; ++i)
    streams.push_back(openStream());
  // Seven closed by their clients, the oldest kept: seven new ones fit beside it, as the host
  // saw the others close.
  for (std::size_t i = 1; i < streams.size(); ++i)
    streams[i]->close();
  // One kept and seven new make eight again. If the closed seven still counted, these would push
  // out the oldest stream, and the check after the next change would fail.
  std::vector<std::unique_ptr<HeldConnection>> fresh;
  for (int i = 0; i < 7; ++i)
    fresh.push_back(openStream());
  ASSERT_EQ(post("/api/console", "text/plain", "tlwPosX 7").status, 200);
  EXPECT_TRUE(streams.front()->awaitNext("event: state"));
  // One more than the bound: the oldest stream is closed, the others stay.
  fresh.push_back(openStream());
  EXPECT_FALSE(streams.front()->awaitNext("event: state"));
  ASSERT_EQ(post("/api/console", "text/plain", "tlwPosX 8").status, 200);
  for (const auto& stream : fresh)
    EXPECT_TRUE(stream->awaitNext("event: state"));
}

TEST_F(LiveView, AStreamThatIsNotReadHoldsTheLatestStateNotAQueue) {
  // With so small a buffer the host's writes soon have nowhere to go, as nothing is read until all
  // the changes are posted.
  HeldConnection stream(port(), 2048);
  stream.send(keptRequest(withToken("/api/events")));
  constexpr int kChanges = 300;
  for (int i = 0; i < kChanges; ++i) {
    // The remainder runs from 0 to 89 and starts over, so each value differs from the one before
    // it and 93 never occurs: seeing 93 later can only mean the last change.
    ASSERT_EQ(post("/api/console", "text/plain", "tlwPosX " + std::to_string(i % 90)).status, 200);
  }
  ASSERT_EQ(post("/api/console", "text/plain", "tlwPosX 93").status, 200);
  // Read until the last state has come: the events before it are far fewer than the changes.
  ASSERT_TRUE(stream.awaitText("\"name\":\"tlwPosX\",\"value\":\"93\""));
  // A queue would deliver an event for each of the 301 changes; fewer than 150 shows that states
  // in between were dropped.
  EXPECT_LT(occurrences(stream.received(), "event: state"), std::size_t{kChanges / 2});
}

TEST_F(LiveView, HostHeadersAndTransferEncodingsThatLeaveDoubtAreRefused) {
  const std::string ours = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
  const std::string target = withToken("/api/state");
  struct Case {
    const char* what;
    std::string headers;
    int status;
  };
  // A single Host header that does not name the view gives 403, while a repeated one gives 400 in
  // either order, even when both copies are right.
  const std::vector<Case> hosts = {
      {"ours", ours, 200},
      {"localhost", "Host: localhost:" + std::to_string(port()) + "\r\n", 200},
      {"no port, the view not on port 80", "Host: 127.0.0.1\r\n", 403},
      {"ours twice", ours + ours, 400},
      {"ours, then another", ours + "Host: attacker.example\r\n", 400},
      {"another, then ours", "Host: attacker.example\r\n" + ours, 400},
  };
  for (const Case& c : hosts) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(exchange(port(),
                       "GET " + target + " HTTP/1.1\r\n" + c.headers + "Connection: close\r\n\r\n")
                  .status,
              c.status);
  }
  // A console line in chunks, each coding as it would be sent; nothing after a refused one is
  // read as a request of its own.
  const std::string chunked = "9\r\ntlwPosX 5\r\n0\r\n\r\n";
  // This request is valid by itself and follows the POST on the same connection. Its "Connection:
  // close" also ends the accepted cases, where readToEnd would otherwise wait on an open
  // connection.
  const std::string smuggled =
      "GET " + target + " HTTP/1.1\r\n" + ours + "Connection: close\r\n\r\n";
  // One coding named chunked, in upper or lower case, is taken. A list, another coding or a
  // repeated header is refused, even where chunked comes last.
  const std::vector<Case> codings = {
      {"chunked", "Transfer-Encoding: chunked\r\n", 200},
      {"Chunked", "Transfer-Encoding: Chunked\r\n", 200},
      {"chunked, identity", "Transfer-Encoding: chunked, identity\r\n", 400},
      {"identity", "Transfer-Encoding: identity\r\n", 400},
      {"gzip", "Transfer-Encoding: gzip\r\n", 400},
      {"gzip, chunked", "Transfer-Encoding: gzip, chunked\r\n", 400},
      {"chunked twice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", 400},
  };
  for (const Case& c : codings) {
    SCOPED_TRACE(c.what);
    HeldConnection connection(port());
    connection.send("POST " + withToken("/api/console") + " HTTP/1.1\r\n" + ours +
                    "Content-Type: text/plain\r\n" + c.headers + "\r\n" + chunked + smuggled);
    const std::string replies = connection.readToEnd();
    EXPECT_EQ(replies.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << replies;
    // An accepted POST is followed by the reply to the GET behind it, making two status lines.
    // After a refusal there must be one: a second would mean that the remaining bytes were read as
    // a request.
    EXPECT_EQ(occurrences(replies, "HTTP/1.1 "), c.status == 200 ? 2u : 1u) << replies;
  }
}

TEST_F(LiveView, APostFromAnotherSitesPageIsRefusedAndChangesNothing) {
  const std::string at = std::to_string(port());
  struct Case {
    const char* what;
    std::string headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"a script, sending neither", "", 200},
      {"the view's own page", "Origin: http://127.0.0.1:" + at + "\r\n", 200},
      {"the view's page by name", "Origin: http://localhost:" + at + "\r\n", 200},
      {"the same origin", "Sec-Fetch-Site: same-origin\r\n", 200},
      {"typed by the user", "Sec-Fetch-Site: none\r\n", 200},
      {"another site", "Origin: http://attacker.example\r\n", 403},
      {"another port", "Origin: http://127.0.0.1:1\r\n", 403},
      {"an opaque origin", "Origin: null\r\n", 403},
      {"two origins",
       "Origin: http://127.0.0.1:" + at + "\r\nOrigin: http://127.0.0.1:" + at + "\r\n", 403},
      {"cross-site", "Sec-Fetch-Site: cross-site\r\n", 403},
      {"same-site", "Sec-Fetch-Site: same-site\r\n", 403},
      {"our origin, cross-site",
       "Origin: http://127.0.0.1:" + at + "\r\nSec-Fetch-Site: cross-site\r\n", 403},
  };
  // Raised before each post, so the twelve cases send 11 to 22, all different and below the
  // setting's upper end of 100, where clamping would blur the comparison.
  int value = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = setting("tlwPosX");
    const std::string body = "tlwPosX " + std::to_string(++value);
    const support::HttpReply reply = exchange(
        port(), "POST " + withToken("/api/console") + " HTTP/1.1\r\nHost: 127.0.0.1:" + at +
                    "\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n" + c.headers + "\r\n" + body);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    // The sixth case, for example, posts 16 and is refused, so the setting must still be the 15 of
    // the fifth.
    EXPECT_EQ(setting("tlwPosX"), c.status == 200 ? std::to_string(value) : before);
  }
}

TEST_F(LiveView, LimitsAreEnforcedAsTheBytesArrive) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
  struct Case {
    const char* what;
    std::string start;
    std::string trickle;
    int status;
  };
  const std::vector<Case> cases = {
      {"a request line with no end", "GET /", std::string(8300, 'a'), 414},
      {"headers with no end", "GET " + withToken("/api/state") + " HTTP/1.1\r\n" + host,
       "X-Pad: " + std::string(17000, 'b'), 431},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeldConnection connection(port());
    connection.send(c.start);
    // In pieces, and never the line end: the host answers without waiting for more.
    for (std::size_t at = 0; at < c.trickle.size(); at += 1000)
      connection.send(c.trickle.substr(at, 1000));
    // The blank line ends the reply's headers. It has to come although the request was never
    // completed, so a host that waited for the line end would leave this read hanging.
    EXPECT_TRUE(connection.awaitNext("\r\n\r\n"));
    EXPECT_EQ(connection.received().rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u)
        << connection.received().substr(0, 200);
  }
}

}  // namespace
