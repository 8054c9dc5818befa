/*
 * Vets a request in three separate checks, none of which changes the gate or calls another. The
 * constructor builds the list of accepted names once; url() takes its first entry, and the Host
 * and Origin tests search all of it. Two checks return a reason or nullopt when they have no
 * objection, while the token check returns a bool.
 */
#include "host/live/RequestGate.h"

#include <algorithm>

#include "host/common/Trimmed.h"
#include "host/live/Token.h"

namespace http = boost::beast::http;

namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  // Folds ASCII letters only, whatever the locale.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

std::string_view text(boost::beast::string_view value) {
  return {value.data(), value.size()};
}

}  // namespace

std::optional<std::string_view> queryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    const std::size_t equals = pair.find('=');
    // The first match wins. In "a=1&token=x" the pair "a=1" fails, four characters are dropped,
    // and "token=x" gives "x". A name without "=" gives an empty value, not nullopt. The result
    // points into `query`, so it must not outlive that text.
    if (pair.substr(0, equals) == name)
      return equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return std::nullopt;
}

RequestGate::RequestGate(std::string host, std::uint16_t port, std::string token)
    : host_(std::move(host)), token_(std::move(token)), port_(port) {
  const std::string suffix = ":" + std::to_string(port_);
  // The entry with host_ must stay first, because url() uses front().
  names_ = {host_ + suffix, "localhost" + suffix};
  // A browser leaves the default port out of Host and Origin.
  if (port_ == 80) names_.insert(names_.end(), {host_, "localhost"});
}

std::string RequestGate::url() const {
  return "http://" + names_.front() + "/?token=" + token_;
}

std::optional<std::string> RequestGate::unreadable(const Request& request) const {
  if (request.count(http::field::host) > 1) return "bad request: more than one Host header";
  // Any other coding, or chunked with another, would leave the body's end in doubt: a server
  // before this one could read the rest as a request of its own.
  const std::size_t codings = request.count(http::field::transfer_encoding);
  // No such header at all is accepted.
  if (codings > 1 ||
      (codings == 1 &&
       !equalIgnoringCase(trimmed(text(request[http::field::transfer_encoding])), "chunked"))) {
    return "bad request: the only Transfer-Encoding this host reads is chunked alone";
  }
  return std::nullopt;
}

std::optional<std::string> RequestGate::forbidden(const Request& request) const {
  const auto namesTheView = [&](std::string_view name, std::string_view prefix) {
    return std::any_of(names_.begin(), names_.end(), [&](const std::string& ours) {
      // The length test comes first, so substr(prefix.size()) cannot throw on a name shorter than
      // the prefix. The prefix must match exactly, the rest in either case.
      return name.size() == prefix.size() + ours.size() &&
             name.substr(0, prefix.size()) == prefix &&
             equalIgnoringCase(name.substr(prefix.size()), ours);
    });
  };
  // A missing Host header reads as empty text, so it is refused too unless host_ itself is empty.
  if (!namesTheView(text(request[http::field::host]), ""))
    return "forbidden: the Host header names another site";
  // Only GET skips the sender tests below; HEAD and other methods go through them.
  if (request.method() == http::verb::get) return std::nullopt;
  // Scripts send neither header; a browser sends at least one with every POST.
  const std::size_t origins = request.count(http::field::origin);
  if (origins > 1 || (origins == 1 && !namesTheView(text(request[http::field::origin]), "http://")))
    return "forbidden: the request comes from another site's page";
  const std::string_view site = trimmed(text(request["Sec-Fetch-Site"]));
  // An absent header is empty text and passes, as do "same-origin" and "none".
  if (equalIgnoringCase(site, "cross-site") || equalIgnoringCase(site, "same-site"))
    return "forbidden: the request comes from another site's page";
  return std::nullopt;
}

bool RequestGate::hasToken(const Request& request) const {
  const std::string_view target = text(request.target());
  const std::size_t question = target.find('?');
  std::optional<std::string_view> token;
  // The query goes first: a wrong or empty token there is final, since the header is read only
  // when the query has none.
  if (question != std::string_view::npos) token = queryValue(target.substr(question + 1), "token");
  if (!token) {
    const auto header = request.find("X-Tallowick-Token");
    if (header != request.end()) token = text(header->value());
  }
  return token && sameToken(*token, token_);
}
