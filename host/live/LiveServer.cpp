#include "host/live/LiveServer.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <csignal>
#include <deque>
#include <memory>
#include <set>

#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/live/LivePage.h"
#include "host/live/Token.h"

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// What one client may ask of the view.
constexpr std::size_t kRequestLineLimit = 8 * 1024;
constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kBodyLimit = 64 * 1024;
constexpr std::size_t kConnectionLimit = 32;
constexpr auto kIdleLimit = std::chrono::seconds(30);
// How often the watched files are looked at, and how often an idle event stream hears from the
// host (so that a closed page is noticed).
constexpr auto kPollEvery = std::chrono::milliseconds(100);
constexpr auto kKeepAliveEvery = std::chrono::seconds(15);

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The value of `name` in a query (`a=1&token=...`); values here need no decoding.
std::optional<std::string_view> queryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    const std::size_t equals = pair.find('=');
    if (pair.substr(0, equals) == name)
      return equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// A request that the parser refused, as opposed to a connection that closed or timed out.
bool isMalformed(const beast::error_code& error) {
  return error && error.category() == make_error_code(http::error::bad_target).category() &&
         error != http::error::end_of_stream && error != http::error::partial_message;
}

class Server;

// One client's connection: requests read one after another, each answered in turn, until it
// closes, stays idle too long, or asks for the event stream, which it keeps.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, Server& server) : stream_(std::move(socket)), server_(server) {}
  void start() { readRequest(); }
  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }
  bool isEventStream() const { return eventStream_; }
  void sendEvent(std::string text);

 private:
  void readRequest();
  void onHeader(beast::error_code error, std::size_t bytes);
  void onBody(beast::error_code error);
  // A body over its limit, or a request that is not HTTP, is answered and refused: true then.
  bool refusedForBodyOrForm(beast::error_code error);
  void answer(Response response, bool thenClose);
  void refuse(http::status status, std::string message);
  void startEventStream();
  void writeNextEvent();
  void done();

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  Server& server_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Response> response_;
  bool eventStream_ = false;
  bool closed_ = false;
  std::shared_ptr<http::response<http::empty_body>> streamHeader_;
  std::shared_ptr<http::response_serializer<http::empty_body>> streamSerializer_;
  std::deque<std::string> events_;
  bool writing_ = false;
};

class Server {
 public:
  Server(net::io_context& io, LiveView& view, const ListenAddress& at)
      : io_(io),
        view_(view),
        acceptor_(io),
        token_(makeToken()),
        pollTimer_(io),
        keepAliveTimer_(io),
        signals_(io) {
    beast::error_code error;
    const net::ip::address address = net::ip::make_address(at.host, error);
    const tcp::endpoint endpoint(address, at.port);
    acceptor_.open(endpoint.protocol(), error);
#if !defined(_WIN32)
    // A port that a view just left (its connections in TIME_WAIT) can be taken again at once. Not
    // on Windows, where the same option would let this socket share a port another program holds.
    if (!error) acceptor_.set_option(net::socket_base::reuse_address(true), error);
#endif
    if (!error) acceptor_.bind(endpoint, error);
    if (!error) acceptor_.listen(net::socket_base::max_listen_connections, error);
    if (error) {
      throw HostError(HostError::kBadInput, "--listen " + at.host + ":" + std::to_string(at.port) +
                                                ": cannot listen there: " + error.message());
    }
    port_ = acceptor_.local_endpoint().port();
    const std::string hostText = address.is_v6() ? "[" + at.host + "]" : at.host;
    origin_ = hostText + ":" + std::to_string(port_);
    localhost_ = "localhost:" + std::to_string(port_);
  }

  std::string url() const {
    return "http://" + origin_ + "/?token=" + token_;
  }

  void run(bool interruptIgnored) {
    signals_.add(SIGTERM);
    if (!interruptIgnored) signals_.add(SIGINT);
    signals_.async_wait([this](beast::error_code error, int) {
      if (!error) stop();
    });
    accept();
    poll();
    keepAlive();
    io_.run();
  }

  void stop() {
    stopping_ = true;
    beast::error_code ignored;
    acceptor_.close(ignored);
    pollTimer_.cancel();
    keepAliveTimer_.cancel();
    signals_.cancel();
    for (const std::shared_ptr<Connection>& connection : connections_)
      connection->close();
  }

  void forget(const std::shared_ptr<Connection>& connection) {
    connections_.erase(connection);
  }

  // Every answer of the view; `thenClose` when the connection is not to be used again.
  Response route(const Request& request);
  bool wantsEventStream(const Request& request) const {
    return request.method() == http::verb::get && pathOf(request) == "/api/events";
  }
  // Whether a request may be answered at all: a Host header naming the view, and the token.
  std::optional<Response> gate(const Request& request) const;
  std::string stateEvent() const {
    return "event: state\ndata: " + view_.stateJson() + "\n\n";
  }

 private:
  static std::string_view pathOf(const Request& request) {
    const std::string_view target(request.target().data(), request.target().size());
    return target.substr(0, target.find('?'));
  }

  void accept() {
    acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
      if (stopping_) return;
      if (!error) {
        if (connections_.size() >= kConnectionLimit) {
          // Closed at once: a client that holds every connection keeps nobody else out for long.
          beast::error_code ignored;
          socket.close(ignored);
        } else {
          auto connection = std::make_shared<Connection>(std::move(socket), *this);
          connections_.insert(connection);
          connection->start();
        }
      }
      accept();
    });
  }

  void poll() {
    pollTimer_.expires_after(kPollEvery);
    pollTimer_.async_wait([this](beast::error_code error) {
      if (error || stopping_) return;
      if (view_.poll(std::chrono::steady_clock::now())) broadcast(stateEvent());
      poll();
    });
  }

  void keepAlive() {
    keepAliveTimer_.expires_after(kKeepAliveEvery);
    keepAliveTimer_.async_wait([this](beast::error_code error) {
      if (error || stopping_) return;
      broadcast(": still here\n\n");
      keepAlive();
    });
  }

  void broadcast(const std::string& event) {
    for (const std::shared_ptr<Connection>& connection : connections_) {
      if (connection->isEventStream()) connection->sendEvent(event);
    }
  }

  std::optional<std::size_t> frameNumber(const Request& request) const;

  net::io_context& io_;
  LiveView& view_;
  tcp::acceptor acceptor_;
  std::string token_;
  std::uint16_t port_ = 0;
  std::string origin_, localhost_;
  net::steady_timer pollTimer_, keepAliveTimer_;
  net::signal_set signals_;
  std::set<std::shared_ptr<Connection>> connections_;
  bool stopping_ = false;
};

Response plain(http::status status, std::string_view contentType, std::string body) {
  Response response{status, 11};
  response.set(http::field::content_type, contentType);
  response.set(http::field::cache_control, "no-store");
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "no-referrer");
  response.body() = std::move(body);
  response.prepare_payload();
  return response;
}

Response message(http::status status, std::string text) {
  return plain(status, "text/plain; charset=utf-8", std::move(text) + "\n");
}

std::optional<Response> Server::gate(const Request& request) const {
  const auto host = request.find(http::field::host);
  const std::string_view hostText =
      host == request.end() ? std::string_view()
                            : std::string_view(host->value().data(), host->value().size());
  // A page elsewhere that reaches this port through a name of its own (DNS rebinding) names
  // that name here.
  if (hostText != origin_ && !equalIgnoringCase(hostText, localhost_))
    return message(http::status::forbidden, "forbidden: the Host header names another site");
  const std::string_view target(request.target().data(), request.target().size());
  const std::size_t question = target.find('?');
  std::optional<std::string_view> token;
  if (question != std::string_view::npos) token = queryValue(target.substr(question + 1), "token");
  if (!token) {
    const auto header = request.find("X-Tallowick-Token");
    if (header != request.end())
      token = std::string_view(header->value().data(), header->value().size());
  }
  if (!token || !sameToken(*token, token_))
    return message(http::status::forbidden, "forbidden: the live view's token is missing or wrong");
  return std::nullopt;
}

std::optional<std::size_t> Server::frameNumber(const Request& request) const {
  const std::string_view target(request.target().data(), request.target().size());
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  const std::optional<std::string_view> text = queryValue(target.substr(question + 1), "n");
  if (!text || text->empty() || text->size() > 9) return std::nullopt;
  std::size_t number = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::size_t>(c - '0');
  }
  if (number < 1 || number > view_.frameCount()) return std::nullopt;
  return number;
}

Response Server::route(const Request& request) {
  const std::string_view path = pathOf(request);
  const bool get = request.method() == http::verb::get;
  const bool post = request.method() == http::verb::post;
  const auto wrongMethod = [](const char* allowed) {
    Response response = message(http::status::method_not_allowed,
                                std::string("method not allowed: use ") + allowed);
    response.set(http::field::allow, allowed);
    return response;
  };
  if (path == "/") {
    if (!get) return wrongMethod("GET");
    Response page = plain(http::status::ok, "text/html; charset=utf-8", std::string(livePage()));
    // The page runs its own inline script and style, and reaches nothing but this host.
    page.set("Content-Security-Policy",
             "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
             "img-src 'self' data: blob:; connect-src 'self' blob:; base-uri 'none'; form-action "
             "'none'; "
             "frame-ancestors 'none'");
    return page;
  }
  if (path == "/api/state") {
    if (!get) return wrongMethod("GET");
    return plain(http::status::ok, "application/json", view_.stateJson());
  }
  if (path == "/api/frame.png" || path == "/api/frame.trace") {
    if (!get) return wrongMethod("GET");
    const std::optional<std::size_t> number = frameNumber(request);
    if (!number) {
      return message(http::status::bad_request, "frame: n must be a frame number from 1 to " +
                                                    std::to_string(view_.frameCount()));
    }
    if (path == "/api/frame.png")
      return plain(http::status::ok, "image/png", view_.framePng(*number));
    return plain(http::status::ok, "text/plain; charset=utf-8", view_.frameTrace(*number));
  }
  if (path == "/api/console" || path == "/api/canvas") {
    if (!post) return wrongMethod("POST");
    const bool console = path == "/api/console";
    const auto type = request.find(http::field::content_type);
    const std::string_view typeText =
        type == request.end() ? std::string_view()
                              : std::string_view(type->value().data(), type->value().size());
    const std::string_view expected = console ? "text/plain" : "application/json";
    if (typeText.substr(0, typeText.find(';')) != expected) {
      return message(http::status::unsupported_media_type,
                     std::string(console ? "console" : "canvas") + ": send the body as " +
                         std::string(expected));
    }
    const std::optional<Refusal> refusal =
        console ? view_.console(request.body()) : view_.canvas(request.body());
    if (refusal) return message(http::status::bad_request, refusal->message);
    broadcast(stateEvent());
    return plain(http::status::ok, "application/json", view_.stateJson());
  }
  if (path == "/api/events") return wrongMethod("GET");
  return message(http::status::not_found, "not found: the live view serves its page and /api/");
}

void Connection::readRequest() {
  parser_.emplace();
  // The parser counts the request line with the headers; each has its own limit, checked below.
  parser_->header_limit(static_cast<std::uint32_t>(kRequestLineLimit + kHeaderLimit + 4));
  parser_->body_limit(kBodyLimit);
  stream_.expires_after(kIdleLimit);
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
                            self->onHeader(error, bytes);
                          });
}

void Connection::onHeader(beast::error_code error, std::size_t bytes) {
  if (error == http::error::header_limit) {
    // The request line alone, when it is too long, has no line end within its limit.
    const std::string_view start(static_cast<const char*>(buffer_.data().data()),
                                 std::min(buffer_.size(), kRequestLineLimit + 2));
    if (start.find("\r\n") == std::string_view::npos) {
      refuse(http::status::uri_too_long, "the request line is longer than 8 KiB");
    } else {
      refuse(http::status::request_header_fields_too_large, "the headers are larger than 16 KiB");
    }
    return;
  }
  if (refusedForBodyOrForm(error)) return;
  if (error) return done();
  const Request& request = parser_->get();
  const std::size_t requestLine =
      request.method_string().size() + 1 + request.target().size() + 1 + 8;
  if (requestLine > kRequestLineLimit) {
    refuse(http::status::uri_too_long, "the request line is longer than 8 KiB");
    return;
  }
  if (bytes > requestLine + 2 + kHeaderLimit) {
    refuse(http::status::request_header_fields_too_large, "the headers are larger than 16 KiB");
    return;
  }
  if (parser_->is_done()) return onBody({});
  http::async_read(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code error, std::size_t) { self->onBody(error); });
}

bool Connection::refusedForBodyOrForm(beast::error_code error) {
  if (error == http::error::body_limit) {
    refuse(http::status::payload_too_large, "the body is larger than 64 KiB");
    return true;
  }
  if (isMalformed(error)) {
    refuse(http::status::bad_request, "not an HTTP request this host reads");
    return true;
  }
  return false;
}

void Connection::onBody(beast::error_code error) {
  if (refusedForBodyOrForm(error)) return;
  if (error) return done();
  const Request& request = parser_->get();
  if (std::optional<Response> refusal = server_.gate(request)) {
    return answer(std::move(*refusal), !request.keep_alive());
  }
  if (server_.wantsEventStream(request)) return startEventStream();
  Response response;
  try {
    response = server_.route(request);
  } catch (const std::exception& failure) {
    response = message(http::status::internal_server_error, failure.what());
  }
  answer(std::move(response), !request.keep_alive());
}

void Connection::refuse(http::status status, std::string text) {
  // After a request that was not read whole, nothing else on the connection can be read.
  answer(message(status, std::move(text)), true);
}

void Connection::answer(Response response, bool thenClose) {
  response.keep_alive(!thenClose);
  response_ = std::make_shared<Response>(std::move(response));
  stream_.expires_after(kIdleLimit);
  http::async_write(stream_, *response_,
                    [self = shared_from_this(), thenClose](beast::error_code error, std::size_t) {
                      if (error || thenClose) return self->done();
                      self->response_.reset();
                      self->readRequest();
                    });
}

void Connection::startEventStream() {
  eventStream_ = true;
  // An open response, one chunk an event; it stays open however long nothing happens.
  stream_.expires_never();
  streamHeader_ = std::make_shared<http::response<http::empty_body>>(http::status::ok, 11);
  streamHeader_->set(http::field::content_type, "text/event-stream");
  streamHeader_->set(http::field::cache_control, "no-store");
  streamHeader_->set("X-Content-Type-Options", "nosniff");
  streamHeader_->chunked(true);
  streamSerializer_ = std::make_shared<http::response_serializer<http::empty_body>>(*streamHeader_);
  writing_ = true;
  http::async_write_header(stream_, *streamSerializer_,
                           [self = shared_from_this()](beast::error_code error, std::size_t) {
                             self->writing_ = false;
                             if (error) return self->done();
                             self->sendEvent(self->server_.stateEvent());
                           });
}

void Connection::sendEvent(std::string text) {
  if (closed_) return;
  events_.push_back(std::move(text));
  if (!writing_) writeNextEvent();
}

void Connection::writeNextEvent() {
  if (events_.empty() || closed_) return;
  writing_ = true;
  net::async_write(stream_, http::make_chunk(net::buffer(events_.front())),
                   [self = shared_from_this()](beast::error_code error, std::size_t) {
                     self->writing_ = false;
                     self->events_.pop_front();
                     if (error) return self->done();
                     self->writeNextEvent();
                   });
}

void Connection::done() {
  if (closed_) return;
  closed_ = true;
  close();
  server_.forget(shared_from_this());
}

}  // namespace

ListenAddress parseListenAddress(std::string_view text) {
  const auto refuse = [&](const std::string& why) -> ListenAddress {
    throw HostError(HostError::kBadInput, "--listen " + quotedInput(text) + ": " + why);
  };
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return refuse("expected ADDRESS:PORT, as 127.0.0.1:8080");
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string_view::npos)
    return refuse("the port must be a number from 0 to 65535");
  const unsigned long number = std::stoul(std::string(port));
  if (number > 65535) return refuse("the port must be a number from 0 to 65535");
  beast::error_code error;
  const net::ip::address address = net::ip::make_address(std::string(host), error);
  if (error) return refuse("not an IP address; use 127.0.0.1 or [::1]");
  if (!address.is_loopback()) {
    return refuse(
        "not a loopback address; the live view has no login, so it listens on this "
        "machine alone (127.0.0.0/8 or [::1])");
  }
  return ListenAddress{address.to_string(), static_cast<std::uint16_t>(number)};
}

void serveLiveView(LiveView& view, const ListenAddress& at, std::ostream& out,
                   bool interruptIgnored) {
  net::io_context io(1);
  Server server(io, view, at);
  out << "live view: " << server.url() << std::endl;
  if (!out) throw HostError(HostError::kBadInput, "writing to standard output failed");
  server.run(interruptIgnored);
  view.finish();
}
