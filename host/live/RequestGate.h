#pragma once

#include <boost/beast/http.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a request must show before the view reads its body or answers it: a form this host reads
// without doubt, a Host header naming the view, for a POST no other site's page as its sender,
// and the token. Every check looks at the headers alone.
class RequestGate {
 public:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;

  // `host` as an address writes it (`127.0.0.1`, `[::1]`); `token` is the view's secret.
  RequestGate(std::string host, std::uint16_t port, std::string token);

  // The page's address, token included: `http://127.0.0.1:PORT/?token=TOKEN`.
  std::string url() const;
  // Why the request cannot be read as one request and no more (400): two Host headers, or a
  // Transfer-Encoding other than `chunked` alone.
  std::optional<std::string> unreadable(const Request& request) const;
  // Why the request is refused (403) whoever sends it: a Host header that names another site (a
  // page elsewhere reaching the view through a name of its own), or a POST that another site's
  // page sent (its Origin or Sec-Fetch-Site says so).
  std::optional<std::string> forbidden(const Request& request) const;
  // Whether the request carries the token, as `?token=` or in an X-Tallowick-Token header.
  bool hasToken(const Request& request) const;

 private:
  std::string host_, token_;
  std::uint16_t port_;
  std::vector<std::string> names_;  // what a Host header that names the view says
};

// The value of `name` in a query (`a=1&token=...`); values here need no decoding.
std::optional<std::string_view> queryValue(std::string_view query, std::string_view name);
