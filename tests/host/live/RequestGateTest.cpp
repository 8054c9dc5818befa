// What a request's headers must show, for the addresses a test cannot listen on (port 80).

#include "host/live/RequestGate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace http = boost::beast::http;

// Version 11 is Beast's number for HTTP/1.1. The request is only built in memory, so no socket on
// port 80 is needed.
RequestGate::Request withHost(const std::string& host, http::verb method = http::verb::get) {
  RequestGate::Request request{method, "/api/state", 11};
  request.set(http::field::host, host);
  return request;
}

TEST(RequestGate, OnPort80AHostWithoutThePortNamesTheView) {
  const RequestGate onEighty("127.0.0.2", 80, "t");
  const RequestGate elsewhere("127.0.0.2", 8080, "t");
  struct Case {
    std::string host;
    // True where that gate must let the request through, hence the negated forbidden() in the
    // loop.
    bool onEighty, elsewhere;
  };
  // A Host without a port counts as port 80: plain "localhost" passes the gate on 80 and fails the
  // one on 8080, while "localhost:8080" does the reverse. An empty Host fails both.
  const std::vector<Case> cases = {
      {"127.0.0.2", true, false},          {"localhost", true, false},
      {"LocalHost", true, false},          {"127.0.0.2:80", true, false},
      {"127.0.0.2:8080", false, true},     {"localhost:8080", false, true},
      {"127.0.0.1", false, false},         {"attacker.example", false, false},
      {"127.0.0.2:80.evil", false, false}, {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(!onEighty.forbidden(withHost(c.host)), c.onEighty);
    EXPECT_EQ(!elsewhere.forbidden(withHost(c.host)), c.elsewhere);
  }
  // A browser leaves the default port out of Origin too.
  RequestGate::Request post = withHost("127.0.0.2", http::verb::post);
  post.set(http::field::origin, "http://127.0.0.2");
  EXPECT_FALSE(onEighty.forbidden(post));
  // set() replaces the earlier Origin and Host stays as it was, so the refusal can come only from
  // the added port.
  post.set(http::field::origin, "http://127.0.0.2:8080");
  EXPECT_TRUE(onEighty.forbidden(post));
  EXPECT_EQ(onEighty.url(), "http://127.0.0.2:80/?token=t");
}

}  // namespace
