#include "host/live/LiveServer.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <tuple>

#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/live/JobThread.h"
#include "host/live/LivePage.h"
#include "host/live/RequestGate.h"
#include "host/live/Token.h"
#include "host/picture/FramePictures.h"
#include "host/picture/PngFile.h"

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// What one client may send the view.
constexpr std::size_t kRequestLineLimit = 8 * 1024;
constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kBodyLimit = 64 * 1024;
// Connections that have not shown the token yet have a pool of their own, so that however many
// a program opens, the user's connections that show it keep theirs. Each must send its headers,
// token included, in a short time; when the pool is full, the oldest that has had time enough to
// send a request gives its place to the next.
constexpr std::size_t kNewcomerLimit = 16;
constexpr auto kHeadersWithin = std::chrono::seconds(2);
constexpr auto kNewcomerGrace = std::chrono::milliseconds(250);
// Connections that showed the token: the one longest idle gives its place to a new one, the
// oldest event stream to a new stream.
constexpr std::size_t kTrustedLimit = 32;
constexpr std::size_t kStreamLimit = 8;
constexpr int kStreamSendBuffer = 16 * 1024;
constexpr auto kIdleLimit = std::chrono::seconds(30);
// How often the watched files are looked at.
constexpr auto kPollEvery = std::chrono::milliseconds(100);
// How long the view waits on the module before the event streams hear of it: a frame that takes
// longer is one the page says is being drawn.
constexpr auto kBusyShownAfter = std::chrono::milliseconds(250);

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

template <typename Body>
void setCommonHeaders(http::response<Body>& response, std::string_view contentType) {
  response.set(http::field::content_type, contentType);
  response.set(http::field::cache_control, "no-store");
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "no-referrer");
}

Response plain(http::status status, std::string_view contentType, std::string body) {
  Response response{status, 11};
  setCommonHeaders(response, contentType);
  response.body() = std::move(body);
  response.prepare_payload();
  return response;
}

Response message(http::status status, std::string text) {
  return plain(status, "text/plain; charset=utf-8", std::move(text) + "\n");
}

// A request that the parser refused, as opposed to a connection that closed or timed out.
bool isMalformed(const beast::error_code& error) {
  return error && error.category() == make_error_code(http::error::bad_target).category() &&
         error != http::error::end_of_stream && error != http::error::partial_message;
}

// Why a socket cannot listen, in words on every system (Windows gives some errors no text).
std::string listenProblem(const beast::error_code& error) {
  if (error == net::error::address_in_use) {
    return "the port is in use by another program; leave out --listen to take a free one, or "
           "choose another port";
  }
  if (error == net::error::access_denied)
    return "this user may not listen on that port; leave out --listen to take a free one";
  if (error == boost::system::errc::address_not_available)
    return "no network interface of this machine has that address";
  return error.message() + " (error " + std::to_string(error.value()) + ")";
}

std::string_view text(beast::string_view value) {
  return {value.data(), value.size()};
}

class Server;

// One client's connection: requests read one after another, each answered in turn, until it
// closes, stays idle too long, or asks for the event stream, which it keeps.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  enum class Standing { newcomer, trusted, stream };

  Connection(tcp::socket socket, Server& server)
      : stream_(std::move(socket)), server_(server), since_(Clock::now()) {}
  void start() {
    // The whole time a newcomer has, whatever it sends meanwhile.
    stream_.expires_after(kHeadersWithin);
    readRequestLine();
  }
  void close();
  Standing standing() const { return standing_; }
  // When it was accepted, last answered or began its event stream.
  Clock::time_point since() const { return since_; }
  // The view changed: an event stream sends the state as it is when it can, once however often.
  void stateChanged() {
    stateDue_ = true;
    writeEvent();
  }
  void sendPicture(std::shared_ptr<const std::string> png);
  void sendMessage(http::status status, std::string text) {
    send(message(status, std::move(text)), !parser_->get().keep_alive());
  }
  // The answer to the request in hand, come later from the module's thread.
  void answer(Response response) {
    send(std::move(response), !hasToken_ || !parser_->get().keep_alive());
  }

 private:
  void readRequestLine();
  void readHeaders();
  void onHeader(beast::error_code error);
  void onBody(beast::error_code error);
  // A body over its limit, or a request that is not HTTP, is answered and refused: true then.
  bool refusedForBodyOrForm(beast::error_code error);
  template <typename Message>
  void send(Message response, bool thenClose, std::shared_ptr<const void> keep = nullptr);
  void refuse(http::status status, std::string message);
  void startEventStream();
  void writeEvent();
  void watchReadSide();

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  Server& server_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Standing standing_ = Standing::newcomer;
  Clock::time_point since_;
  bool closed_ = false;
  bool hasToken_ = false;  // the request in hand's
  // The event stream: the event on its way, and whether a newer state waits for it.
  std::shared_ptr<http::response<http::empty_body>> streamHeader_;
  std::shared_ptr<http::response_serializer<http::empty_body>> streamSerializer_;
  std::string event_;
  bool writing_ = false, stateDue_ = false;
  char readSide_ = 0;
};

class Server {
 public:
  Server(net::io_context& io, LiveView& view, const ListenAddress& at)
      : io_(io),
        view_(view),
        acceptor_(io),
        pollTimer_(io),
        acceptTimer_(io),
        signals_(io),
        state_(view.stateJson()),
        frameCount_(view.frameCount()) {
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
                                                ": cannot listen there: " + listenProblem(error));
    }
    gate_.emplace(address.is_v6() ? "[" + at.host + "]" : at.host,
                  acceptor_.local_endpoint().port(), makeToken());
  }

  std::string url() const {
    return gate_->url();
  }
  const RequestGate& gate() const {
    return *gate_;
  }

  void run(const std::vector<int>& endingSignals) {
    for (const int signalNumber : endingSignals)
      signals_.add(signalNumber);
    signals_.async_wait([this](beast::error_code error, int) {
      if (!error) stop();
    });
    accept();
    poll();
    io_.run();
  }

  void stop() {
    stopping_ = true;
    beast::error_code ignored;
    acceptor_.close(ignored);
    pollTimer_.cancel();
    acceptTimer_.cancel();
    signals_.cancel();
    for (const std::shared_ptr<Connection>& connection : std::list(connections_))
      connection->close();
  }

  void forget(const std::shared_ptr<Connection>& connection) {
    connections_.remove(connection);
  }

  // A connection showed the token: it leaves the newcomers' pool for the trusted one.
  void trust(const Connection& connection) {
    makeRoom(Connection::Standing::trusted, kTrustedLimit, &connection);
  }
  // A trusted connection becomes an event stream.
  void streamStarts(const Connection& connection) {
    makeRoom(Connection::Standing::stream, kStreamLimit, &connection);
  }

  // The answer to a request that passed the gate; none when it comes later (a picture).
  std::optional<Response> route(const Request& request, const std::shared_ptr<Connection>& from);
  // The page and its script hold nothing of the view's: they are served without the token. The
  // page keeps the token in its session and shows it to the API alone, so that a reload finds it
  // with the address bar clean.
  static bool isPublic(const Request& request) {
    const std::string_view path = pathOf(request);
    return request.method() == http::verb::get && (path == "/" || path == "/live.js");
  }
  bool wantsEventStream(const Request& request) const {
    return request.method() == http::verb::get && pathOf(request) == "/api/events";
  }
  std::string stateEvent() const {
    return "event: state\ndata: " + stateText() + "\n\n";
  }

 private:
  static std::string_view pathOf(const Request& request) {
    const std::string_view target = text(request.target());
    return target.substr(0, target.find('?'));
  }

  std::size_t count(Connection::Standing standing) const {
    std::size_t n = 0;
    for (const std::shared_ptr<Connection>& connection : connections_)
      n += connection->standing() == standing ? 1 : 0;
    return n;
  }

  // The connection of this standing that has been so longest, other than `keep`.
  std::shared_ptr<Connection> oldest(Connection::Standing standing, const Connection* keep) const {
    std::shared_ptr<Connection> found;
    for (const std::shared_ptr<Connection>& connection : connections_) {
      if (connection->standing() != standing || connection.get() == keep) continue;
      if (!found || connection->since() < found->since()) found = connection;
    }
    return found;
  }

  // Closes the oldest connections of this standing, `keep` aside, until there are `limit`.
  void makeRoom(Connection::Standing standing, std::size_t limit, const Connection* keep) {
    while (count(standing) > limit) {
      const std::shared_ptr<Connection> old = oldest(standing, keep);
      if (!old) return;
      old->close();
    }
  }

  void accept() {
    if (stopping_) return;
    if (count(Connection::Standing::newcomer) >= kNewcomerLimit) {
      // A newcomer's place goes to the next once it has had time to send its request; the next
      // waits in the system's queue meanwhile, in the order connections came.
      const std::shared_ptr<Connection> old = oldest(Connection::Standing::newcomer, nullptr);
      const Clock::duration age = Clock::now() - old->since();
      if (age < kNewcomerGrace) {
        acceptTimer_.expires_after(kNewcomerGrace - age);
        acceptTimer_.async_wait([this](beast::error_code error) {
          if (!error) accept();
        });
        return;
      }
      old->close();
    }
    acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
      if (stopping_) return;
      if (!error) {
        auto connection = std::make_shared<Connection>(std::move(socket), *this);
        connections_.push_back(connection);
        connection->start();
      }
      accept();
    });
  }

  // The state as the view last published it, with what it waits on the module for now.
  std::string stateText() const {
    return LiveView::withBusy(state_, view_.busy(), Clock::now());
  }

  // What to do on this thread once a job on the module's thread is done: an answer, a picture to
  // paint.
  using Then = std::function<void()>;
  // Work that may wait on the module goes to its thread. What it leaves to do here comes back
  // after the state it left is taken, so that whoever has an answer reads that state or a later
  // one.
  template <typename Job>
  void onModuleThread(Job job) {
    moduleThread_.post([this, job = std::move(job)]() mutable {
      Then then = job();
      net::post(io_, [this, state = view_.stateJson(), frames = view_.frameCount(),
                      then = std::move(then)]() mutable {
        published(std::move(state), frames);
        if (then) then();
      });
    });
  }
  void published(std::string state, std::size_t frames) {
    frameCount_ = frames;
    if (state == state_) return;
    state_ = std::move(state);
    tellStreams();
  }
  static Then answer(const std::shared_ptr<Connection>& to, Response response) {
    return [to, response = std::move(response)]() mutable { to->answer(std::move(response)); };
  }

  void poll() {
    pollTimer_.expires_after(kPollEvery);
    pollTimer_.async_wait([this](beast::error_code error) {
      if (error || stopping_) return;
      // One look at the files at a time: a look waits behind what the module's thread is doing.
      if (!polling_) {
        polling_ = true;
        onModuleThread([this]() -> Then {
          view_.poll(Clock::now());
          return [this] { polling_ = false; };
        });
      }
      tellOfLongWaits();
      poll();
    });
  }

  // The streams hear when the view has waited on the module a while, and when that ends.
  void tellOfLongWaits() {
    const std::optional<LiveView::Busy> busy = view_.busy();
    std::optional<std::pair<std::string, Clock::time_point>> shown;
    if (busy && Clock::now() - busy->since >= kBusyShownAfter)
      shown.emplace(busy->doing, busy->since);
    if (shown == toldBusy_) return;
    toldBusy_ = std::move(shown);
    tellStreams();
  }

  void tellStreams() {
    for (const std::shared_ptr<Connection>& connection : std::list(connections_)) {
      if (connection->standing() == Connection::Standing::stream) connection->stateChanged();
    }
  }

  // The view's generation, the frame's number and what its picture shows.
  using PictureKey = std::tuple<std::size_t, std::size_t, PictureKind>;
  std::optional<std::size_t> frameNumber(const Request& request) const;
  void paint(LiveView::PictureWork work, std::size_t number, const std::shared_ptr<Connection>& to);
  void pictured(PictureKey key, std::shared_ptr<const std::string> png, const std::string& failure);
  // On the module's thread: frame N's answer from `route`, or why there is none.
  Then frameAnswer(const std::string& path, std::size_t number,
                   const std::shared_ptr<Connection>& to);

  net::io_context& io_;
  LiveView& view_;
  tcp::acceptor acceptor_;
  std::optional<RequestGate> gate_;
  net::steady_timer pollTimer_, acceptTimer_;
  net::signal_set signals_;
  std::list<std::shared_ptr<Connection>> connections_;
  bool stopping_ = false;
  // The view's state as its thread last left it, and its frame count then.
  std::string state_;
  std::size_t frameCount_ = 0;
  bool polling_ = false;
  // The long wait on the module that the streams last heard of.
  std::optional<std::pair<std::string, Clock::time_point>> toldBusy_;
  // Who waits for which picture: a picture is painted once however many ask for it meanwhile.
  std::map<PictureKey, std::vector<std::weak_ptr<Connection>>> waiting_;
  JobThread painter_;
  // Everything that may wait on the module; last, so that its thread ends first, the job in hand
  // let finish (a frame waits at most --frame-timeout), before the painter and the rest go.
  JobThread moduleThread_;
};

std::optional<std::size_t> Server::frameNumber(const Request& request) const {
  const std::string_view target = text(request.target());
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  const std::optional<std::string_view> number = queryValue(target.substr(question + 1), "n");
  if (!number || number->empty() || number->size() > 9) return std::nullopt;
  std::size_t value = 0;
  for (const char c : *number) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  if (value < 1 || value > frameCount_) return std::nullopt;
  return value;
}

Server::Then Server::frameAnswer(const std::string& path, std::size_t number,
                                 const std::shared_ptr<Connection>& to) {
  // The frames may have changed since the request was read.
  if (number > view_.frameCount()) {
    return answer(to,
                  message(http::status::bad_request, "frame: n must be a frame number from 1 to " +
                                                         std::to_string(view_.frameCount())));
  }
  if (path == "/api/frame.trace")
    return answer(to,
                  plain(http::status::ok, "text/plain; charset=utf-8", view_.frameTrace(number)));
  const PictureKind kind = path == "/api/frame.png"      ? PictureKind::frame
                           : path == "/api/previous.png" ? PictureKind::previous
                                                         : PictureKind::difference;
  if (kind != PictureKind::frame && !view_.hasPreviousBuild()) {
    return answer(to, message(http::status::not_found,
                              "no previous build: one is kept from a reload of the module until "
                              "the next change of the settings, the canvas or the scenario"));
  }
  // Only the frames' own pictures are kept, for looping; the previous build's are painted as
  // they are asked for.
  if (kind == PictureKind::frame) {
    if (std::shared_ptr<const std::string> png = view_.cachedPng(number))
      return [to, png = std::move(png)]() mutable { to->sendPicture(std::move(png)); };
  }
  return [this, work = view_.pictureWork(number, kind), number, to]() mutable {
    paint(std::move(work), number, to);
  };
}

void Server::paint(LiveView::PictureWork work, std::size_t number,
                   const std::shared_ptr<Connection>& to) {
  const PictureKey key{work.generation, number, work.kind};
  std::vector<std::weak_ptr<Connection>>& waiting = waiting_[key];
  waiting.push_back(to);
  if (waiting.size() > 1) return;
  painter_.post([this, key, work = std::move(work)] {
    std::shared_ptr<const std::string> png;
    std::string failure;
    try {
      png = std::make_shared<const std::string>(
          paintPicture(*work.pictures, work.kind, work.frame, work.previous));
    } catch (const std::exception& error) {
      failure = error.what();
    }
    net::post(io_, [this, key, png = std::move(png), failure] { pictured(key, png, failure); });
  });
}

void Server::pictured(PictureKey key, std::shared_ptr<const std::string> png,
                      const std::string& failure) {
  auto waiting = waiting_.extract(key);
  const auto [generation, number, kind] = key;
  if (png && kind == PictureKind::frame)
    moduleThread_.post(
        [this, key, png] { view_.keepPng(std::get<1>(key), std::get<0>(key), png); });
  for (const std::weak_ptr<Connection>& weak : waiting.mapped()) {
    const std::shared_ptr<Connection> connection = weak.lock();
    if (!connection) continue;
    if (png) {
      connection->sendPicture(png);
    } else {
      connection->sendMessage(http::status::internal_server_error, failure);
    }
  }
}

std::optional<Response> Server::route(const Request& request,
                                      const std::shared_ptr<Connection>& from) {
  const std::string_view path = pathOf(request);
  const bool get = request.method() == http::verb::get;
  const bool post = request.method() == http::verb::post;
  const auto wrongMethod = [](const char* allowed) {
    Response response = message(http::status::method_not_allowed,
                                std::string("method not allowed: use ") + allowed);
    response.set(http::field::allow, allowed);
    return response;
  };
  if (path == "/" || path == "/live.js") {
    if (!get) return wrongMethod("GET");
    if (path == "/live.js")
      return plain(http::status::ok, "text/javascript; charset=utf-8",
                   std::string(livePageScript()));
    Response page = plain(http::status::ok, "text/html; charset=utf-8", std::string(livePage()));
    // No inline script runs: the page's own is a file of this host. It reaches nothing else.
    page.set("Content-Security-Policy",
             "default-src 'none'; script-src 'self'; style-src 'unsafe-inline'; "
             "img-src 'self' data: blob:; connect-src 'self' blob:; base-uri 'none'; "
             "form-action 'none'; frame-ancestors 'none'");
    return page;
  }
  if (path == "/api/state") {
    if (!get) return wrongMethod("GET");
    return plain(http::status::ok, "application/json", stateText());
  }
  const bool previous = path == "/api/previous.png" || path == "/api/difference.png";
  if (path == "/api/frame.png" || path == "/api/frame.trace" || previous) {
    if (!get) return wrongMethod("GET");
    const std::optional<std::size_t> number = frameNumber(request);
    if (!number) {
      return message(http::status::bad_request,
                     "frame: n must be a frame number from 1 to " + std::to_string(frameCount_));
    }
    // A frame not played yet waits for the module, on its thread; this one answers on meanwhile.
    onModuleThread([this, path = std::string(path), number = *number, from]() -> Then {
      try {
        return frameAnswer(path, number, from);
      } catch (const std::exception& failure) {
        return answer(from, message(http::status::internal_server_error, failure.what()));
      }
    });
    return std::nullopt;
  }
  if (path == "/api/console" || path == "/api/canvas") {
    if (!post) return wrongMethod("POST");
    const bool console = path == "/api/console";
    const std::string_view type = text(request[http::field::content_type]);
    const std::string_view expected = console ? "text/plain" : "application/json";
    if (type.substr(0, type.find(';')) != expected) {
      return message(http::status::unsupported_media_type,
                     std::string(console ? "console" : "canvas") + ": send the body as " +
                         std::string(expected));
    }
    // The change starts the module afresh: it waits for the module's thread, and the answer with
    // it.
    onModuleThread([this, console, body = request.body(), from]() -> Then {
      Response response;
      try {
        const std::optional<Refusal> refusal = console ? view_.console(body) : view_.canvas(body);
        response = refusal
                       ? message(http::status::bad_request, refusal->message)
                       : plain(http::status::ok, "application/json",
                               LiveView::withBusy(view_.stateJson(), std::nullopt, Clock::now()));
      } catch (const std::exception& failure) {
        response = message(http::status::internal_server_error, failure.what());
      }
      return answer(from, std::move(response));
    });
    return std::nullopt;
  }
  if (path == "/api/events") return wrongMethod("GET");
  return message(http::status::not_found, "not found: the live view serves its page and /api/");
}

void Connection::readRequestLine() {
  // The request line is judged as it arrives: one that has not ended within its limit is too
  // long, however slowly it comes.
  const std::string_view seen(static_cast<const char*>(buffer_.data().data()), buffer_.size());
  const std::size_t end = seen.substr(0, kRequestLineLimit + 2).find("\r\n");
  if (end != std::string_view::npos) return readHeaders();
  if (seen.size() >= kRequestLineLimit + 2)
    return refuse(http::status::uri_too_long, "the request line is longer than 8 KiB");
  const std::size_t room = kRequestLineLimit + 2 - seen.size();
  stream_.async_read_some(buffer_.prepare(room),
                          [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
                            if (error) return self->close();
                            self->buffer_.commit(bytes);
                            self->readRequestLine();
                          });
}

void Connection::readHeaders() {
  parser_.emplace();
  // Past the request line the parser counts the header fields and the blank line after them,
  // and stops as soon as they pass the limit.
  parser_->header_limit(static_cast<std::uint32_t>(kHeaderLimit + 2));
  parser_->body_limit(kBodyLimit);
  http::async_read_header(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code error, std::size_t) { self->onHeader(error); });
}

void Connection::onHeader(beast::error_code error) {
  if (error == http::error::header_limit)
    return refuse(http::status::request_header_fields_too_large,
                  "the headers are larger than 16 KiB");
  if (refusedForBodyOrForm(error)) return;
  if (error) return close();
  const Request& request = parser_->get();
  const RequestGate& gate = server_.gate();
  if (std::optional<std::string> why = gate.unreadable(request))
    return refuse(http::status::bad_request, std::move(*why));
  if (std::optional<std::string> why = gate.forbidden(request))
    return refuse(http::status::forbidden, std::move(*why));
  hasToken_ = gate.hasToken(request);
  if (!hasToken_ && !Server::isPublic(request))
    return refuse(http::status::forbidden, "forbidden: the live view's token is missing or wrong");
  if (hasToken_ && standing_ == Standing::newcomer) {
    standing_ = Standing::trusted;
    server_.trust(*this);
  }
  if (standing_ != Standing::newcomer) stream_.expires_after(kIdleLimit);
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
  if (error) return close();
  const Request& request = parser_->get();
  if (server_.wantsEventStream(request)) return startEventStream();
  std::optional<Response> response;
  try {
    response = server_.route(request, shared_from_this());
  } catch (const std::exception& failure) {
    response = message(http::status::internal_server_error, failure.what());
  }
  // A request without the token is answered once: it holds no place for long.
  if (response) send(std::move(*response), !hasToken_ || !request.keep_alive());
}

void Connection::sendPicture(std::shared_ptr<const std::string> png) {
  // The bytes are the view's, shared: a client that does not read holds no copy of its own.
  http::response<http::span_body<const char>> response{http::status::ok, 11};
  setCommonHeaders(response, "image/png");
  response.body() = {png->data(), png->size()};
  response.prepare_payload();
  send(std::move(response), !parser_->get().keep_alive(), std::move(png));
}

void Connection::refuse(http::status status, std::string text) {
  // After a request that was not read whole, nothing else on the connection can be read.
  send(message(status, std::move(text)), true);
}

template <typename Message>
void Connection::send(Message response, bool thenClose, std::shared_ptr<const void> keep) {
  if (closed_) return;
  response.keep_alive(!thenClose);
  auto held = std::make_shared<Message>(std::move(response));
  if (standing_ != Standing::newcomer) stream_.expires_after(kIdleLimit);
  http::async_write(stream_, *held,
                    [self = shared_from_this(), held, keep = std::move(keep), thenClose](
                        beast::error_code error, std::size_t) {
                      if (error || thenClose) return self->close();
                      self->since_ = Clock::now();
                      self->readRequestLine();
                    });
}

void Connection::startEventStream() {
  standing_ = Standing::stream;
  since_ = Clock::now();
  server_.streamStarts(*this);
  // An open response, one chunk an event; it stays open however long nothing happens. The
  // system's own buffer for it is kept small too (it would grow to megabytes for a client that
  // does not read); a reading page never fills it.
  stream_.expires_never();
  beast::error_code ignored;
  stream_.socket().set_option(net::socket_base::send_buffer_size(kStreamSendBuffer), ignored);
  streamHeader_ = std::make_shared<http::response<http::empty_body>>(http::status::ok, 11);
  setCommonHeaders(*streamHeader_, "text/event-stream");
  streamHeader_->chunked(true);
  streamSerializer_ = std::make_shared<http::response_serializer<http::empty_body>>(*streamHeader_);
  writing_ = true;
  http::async_write_header(stream_, *streamSerializer_,
                           [self = shared_from_this()](beast::error_code error, std::size_t) {
                             self->writing_ = false;
                             if (error) return self->close();
                             self->stateChanged();
                           });
  watchReadSide();
}

void Connection::watchReadSide() {
  // A page sends nothing on its event stream: what arrives is its end, seen at once, so that a
  // closed page gives its place back without waiting for the next event to fail.
  stream_.async_read_some(
      net::buffer(&readSide_, 1),
      [self = shared_from_this()](beast::error_code, std::size_t) { self->close(); });
}

void Connection::writeEvent() {
  if (writing_ || closed_ || !stateDue_) return;
  // However many changes came meanwhile, one event with the state as it is now: a client that
  // does not read holds one event, not a queue.
  stateDue_ = false;
  event_ = server_.stateEvent();
  writing_ = true;
  net::async_write(stream_, http::make_chunk(net::buffer(event_)),
                   [self = shared_from_this()](beast::error_code error, std::size_t) {
                     self->writing_ = false;
                     if (error) return self->close();
                     self->writeEvent();
                   });
}

void Connection::close() {
  if (closed_) return;
  closed_ = true;
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.close();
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
                   const std::vector<int>& endingSignals) {
  {
    net::io_context io(1);
    Server server(io, view, at);
    out << "live view: " << server.url() << std::endl;
    if (!out) throw HostError(HostError::kBadInput, "writing to standard output failed");
    server.run(endingSignals);
    // The module's thread ends with the server, the job in hand finished: the view is this
    // thread's again.
  }
  view.finish();
}
