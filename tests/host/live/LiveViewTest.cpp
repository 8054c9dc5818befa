// The live view over HTTP, as a script or a page reaches it: who gets in, what it refuses, and
// that its frames are run's.

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "LiveFixture.h"
#include "host/picture/PngFile.h"
#include "support/Files.h"
#include "support/Host.h"
#include "support/LiveHost.h"
#include "support/TempDir.h"

namespace {

using support::exchange;
using support::request;

// The width and height in a PNG's header.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& png) {
  // Reads four bytes as one number, the highest byte first, as PNG stores them: 00 00 05 00 gives
  // 1280. A body too short to hold a header makes at() throw, which fails the test instead of
  // reading past the end.
  const auto number = [&](std::size_t at) {
    std::uint32_t value = 0;
    // The cast matters where char is signed: 1920 is 07 80, and 80 taken as a negative char would
    // set the bits above it when it is or-ed in.
    for (std::size_t i = 0; i < 4; ++i)
      value = value << 8 | static_cast<unsigned char>(png.at(at + i));
    return value;
  };
  // The signature takes 8 bytes, then the first chunk's length and type 4 each, so the width
  // starts at 16 and the height at 20.
  return {number(16), number(20)};
}

// Five requests go to each target: without a token, with a wrong one of the right length, with the
// start of the right one, then with the right token but a foreign Host header, and with none at
// all.
TEST_F(LiveView, EveryApiRouteNeedsTheTokenAndEveryRouteAHostHeaderNamingTheView) {
  const std::string token = host_->token();
  // As long as the token and different from it for certain: zeros, then a last character chosen
  // against the token's own. A token ending in 1 gets a 2, any other a 1.
  const std::string wrong = std::string(token.size() - 1, '0') + (token.back() == '1' ? "2" : "1");
  for (const std::string target :
       {"/", "/live.js", "/api/state", "/api/frame.png?n=1", "/api/frame.trace?n=1",
        "/api/previous.png?n=1", "/api/difference.png?n=1", "/api/events", "/favicon.ico"}) {
    SCOPED_TRACE(target);
    // The page and its script hold nothing of the view's: a reload finds them with the address
    // bar clean, the token in the page's session.
    const int tokenless = target == "/" || target == "/live.js" ? 200 : 403;
    // Joins the query as withToken does, but leaves the token out, so that a wrong one can be put
    // in its place.
    const std::string joiner = target.find('?') == std::string::npos ? "?" : "&";
    EXPECT_EQ(exchange(port(), request("GET", port(), target)).status, tokenless);
    EXPECT_EQ(exchange(port(), request("GET", port(), target + joiner + "token=" + wrong)).status,
              tokenless);
    // The token has to be longer than 32 characters for this to be a mere beginning of it; at 32
    // or fewer, substr would return the whole token and the request would be let in.
    EXPECT_EQ(
        exchange(port(), request("GET", port(), target + joiner + "token=" + token.substr(0, 32)))
            .status,
        tokenless);
    // A page elsewhere that reached the port through a name of its own.
    const std::string rebound = "GET " + withToken(target) +
                                " HTTP/1.1\r\nHost: attacker.example:" + std::to_string(port()) +
                                "\r\nConnection: close\r\n\r\n";
    // 403 is expected for the page and its script too, which need no token: the Host check stands
    // apart from the token check, and the right token does not make up for a wrong Host.
    EXPECT_EQ(exchange(port(), rebound).status, 403);
    const std::string noHost =
        "GET " + withToken(target) + " HTTP/1.1\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(exchange(port(), noHost).status, 403);
  }
  // The view goes by the name localhost as well as by its address, and the case of the letters
  // does not count.
  const std::string byName = "GET " + withToken("/api/state") +
                             " HTTP/1.1\r\nHost: LocalHost:" + std::to_string(port()) +
                             "\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(exchange(port(), byName).status, 200);
  // The token may come in a header instead of the query; this target carries none, so the header
  // alone lets the request in.
  const std::string byHeader =
      "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
      "\r\nX-Tallowick-Token: " + token + "\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(exchange(port(), byHeader).status, 200);
  // Nothing else is served, with the token or without; nor does any path reach the files.
  EXPECT_EQ(get("/favicon.ico").status, 404);
  // The token is right in these four requests, so the status speaks of the route itself: 404 for a
  // path that is not served, 405 for a served path asked with the wrong method.
  EXPECT_EQ(get("/../../etc/passwd").status, 404);
  EXPECT_EQ(get("/api/console").status, 405);
  EXPECT_EQ(post("/api/state", "text/plain", "x").status, 405);
  const support::HttpReply page = get("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("id=\"frame\""), std::string::npos);
  // With its icon inside the page, a browser has no need to ask for /favicon.ico, which is
  // answered with 404.
  EXPECT_NE(page.body.find("rel=\"icon\" href=\"data:"), std::string::npos);
  // The page was asked for with the token in its address, and still must not repeat it in its
  // text.
  EXPECT_EQ(page.body.find(token), std::string::npos);
  // No inline script: the page's one script is a file of the view's.
  EXPECT_EQ(occurrences(page.body, "<script"), 1u);
  EXPECT_NE(page.body.find("<script src=\"/live.js\"></script>"), std::string::npos);
  EXPECT_EQ(get("/live.js").contentType, "text/javascript; charset=utf-8");
  // The policy is a header line, so the answer is read as raw bytes here. readToEnd returns once
  // the host closes, which is why the request asks for Connection: close; otherwise the read could
  // wait out its minute of silence.
  HeldConnection raw(port());
  raw.send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
           "\r\nConnection: close\r\n\r\n");
  const std::string answer = raw.readToEnd();
  const std::size_t policy = answer.find("Content-Security-Policy: ");
  // This has to stop the test: substr below throws when it is given npos as its start.
  ASSERT_NE(policy, std::string::npos) << answer.substr(0, 500);
  const std::string line = answer.substr(policy, answer.find("\r\n", policy) - policy);
  // The semicolon is part of the check: it ends the directive, so 'self' is the last source that
  // script-src names.
  EXPECT_NE(line.find("script-src 'self';"), std::string::npos) << line;
  EXPECT_EQ(line.find("script-src 'unsafe-inline'"), std::string::npos) << line;
}

TEST_F(LiveView, RequestsBeyondTheLimitsAreRefusedEachWithItsOwnStatus) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
  // The padding is one more query parameter behind a valid token, so that nothing but the length
  // can be the reason for the refusal.
  const std::string longTarget = withToken("/api/state") + "&pad=" + std::string(9000, 'a');
  EXPECT_EQ(exchange(port(), "GET " + longTarget + " HTTP/1.1\r\n" + host + "\r\n").status, 414);
  // Just within: the request line and the headers each near their limit, together over either.
  const std::string nearTarget = withToken("/api/state") + "&pad=" + std::string(7900, 'a');
  const std::string nearHeaders = "X-Pad: " + std::string(15000, 'b') + "\r\n";
  // Together the two come to some 23000 bytes, more than the 17000 of headers refused below. The
  // answer is 200 because the request line is not counted against the headers' limit, nor they
  // against its own.
  EXPECT_EQ(exchange(port(), "GET " + nearTarget + " HTTP/1.1\r\n" + host + nearHeaders +
                                 "Connection: close\r\n\r\n")
                .status,
            200);
  const std::string bigHeaders = "X-Pad: " + std::string(17000, 'b') + "\r\n";
  EXPECT_EQ(exchange(port(), "GET " + withToken("/api/state") + " HTTP/1.1\r\n" + host +
                                 bigHeaders + "\r\n")
                .status,
            431);
  // The long but permitted request line must not shift the blame: the headers are what is over, so
  // the answer stays 431 and does not turn into 414.
  EXPECT_EQ(exchange(port(), "GET " + nearTarget + " HTTP/1.1\r\n" + host +
                                 "X-Pad: " + std::string(17000, 'b') + "\r\n\r\n")
                .status,
            431);
  // The size is judged before the text: as a console line, this body would have been answered with
  // 400.
  EXPECT_EQ(post("/api/console", "text/plain", std::string(70000, 'x')).status, 413);
  EXPECT_EQ(exchange(port(), "NOT HTTP AT ALL\r\n\r\n").status, 400);
}

TEST_F(LiveView, ConsoleInputIsCheckedAndClampedAsAScenarioSettingIs) {
  // The message is a part of the reply to look for, not the whole of it, so the wording around it
  // may change.
  struct Case {
    std::string line;
    std::string message;
  };
  // A name that differs from a registered one by a letter's case gets a suggestion, one that
  // resembles none gets the list. Of the numbers, 1e999 is well formed but too large, while inf is
  // refused as not being a decimal number.
  const std::vector<Case> refused = {
      {"", "empty line"},
      {"   ", "empty line"},
      {"tlwNoSuch 5",
       "the plug-in registered no setting named \"tlwNoSuch\" (it registered "
       "\"tlwShowStats\", \"tlwPosX\" and \"tlwPosY\")"},
      {"tlwPosx 5", "no setting named \"tlwPosx\"; did you mean \"tlwPosX\"?"},
      {"tlwPosX", "\"tlwPosX\" needs a value"},
      {"tlwPosX fifty", "\"fifty\" is not a finite decimal number"},
      {"tlwPosX 1e999", "\"1e999\" is too large for a 32-bit float"},
      {"tlwPosX inf", "\"inf\" is not a finite decimal number"},
      {"tlwPosX 5\ntlwPosY 5", "one line at a time"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.line);
    const support::HttpReply reply = post("/api/console", "text/plain", c.line);
    EXPECT_EQ(reply.status, 400);
    EXPECT_NE(reply.body.find(c.message), std::string::npos) << reply.body;
  }
  // The line itself would be accepted; the content type alone is what gets it refused, with 415.
  EXPECT_EQ(post("/api/console", "application/json", "tlwPosX 5").status, 415);
  // Kept for the last check of this test, that a changed setting reaches the drawn frame and not
  // just the state.
  const std::string before = get("/api/frame.trace?n=5").body;
  const support::HttpReply reply = post("/api/console", "text/plain", "tlwPosX 500");
  ASSERT_EQ(reply.status, 200) << reply.body;
  // A successful POST answers with the state as /api/state gives it, so the new value can be read
  // without a second request.
  const nlohmann::json state = nlohmann::json::parse(reply.body);
  // Without this flag the test would pass when the setting is missing from the list, since the
  // check inside the loop would not run.
  bool found = false;
  for (const nlohmann::json& setting : state["settings"]) {
    if (setting["name"] == "tlwPosX") {
      found = true;
      EXPECT_EQ(setting["value"], "100");  // clamped to the range the plug-in registered
    }
  }
  EXPECT_TRUE(found);
  // The answer names the value taken, not the one typed.
  const std::string status = state["status"];
  EXPECT_NE(status.find("set tlwPosX to 100"), std::string::npos) << status;
  EXPECT_NE(get("/api/frame.trace?n=5").body, before);
}

TEST_F(LiveView, CanvasSizesAreCheckedAndEveryFrameTakesTheNewOne) {
  for (const std::string body :
       {"", "nonsense", "[1280, 720]", "{}", "{\"width\": 1280}", "{\"width\": 0, \"height\": 720}",
        "{\"width\": -5, \"height\": 720}", "{\"width\": 1280.5, \"height\": 720}",
        "{\"width\": \"1280\", \"height\": 720}", "{\"width\": 20000, \"height\": 720}",
        "{\"width\": 16000, \"height\": 16000}", "{\"width\": 1e30, \"height\": 720}"}) {
    SCOPED_TRACE(body);
    // The list covers bodies that are no JSON, JSON of the wrong shape, missing sides, and sides
    // that are zero, negative, fractional or text. The last three are too large: 20000 x 720 by
    // its long side, 16000 x 16000 with its 256 million pixels, and 1e30 beyond any integer type.
    const support::HttpReply reply = post("/api/canvas", "application/json", body);
    EXPECT_EQ(reply.status, 400);
    // rfind with position 0 looks at the very start alone, so this asks whether the body begins
    // with the prefix.
    EXPECT_EQ(reply.body.rfind("canvas: ", 0), 0u) << reply.body;
  }
  // Numbers beyond an int are shown as given, not as an int would hold them.
  for (const std::string side : {"18446744073709551615", "4294967296", "-9223372036854775808"}) {
    // Cut to 32 bits, these would read -1, 0 and 0: they are 2^64 - 1, 2^32 and -2^63. A message
    // made from the cut value would name a size that nobody sent.
    SCOPED_TRACE(side);
    // The side is pasted in as text, because a number type on the test's side could change it
    // before it is sent.
    const support::HttpReply reply =
        post("/api/canvas", "application/json", "{\"width\": " + side + ", \"height\": 1080}");
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body.rfind("canvas: a canvas of " + side + " x 1080 cannot be pictured", 0), 0u)
        << reply.body;
  }
  // The refusals above must have left the canvas as it was, and 1920 x 1080 is what the demo
  // starts with.
  EXPECT_EQ(pngSize(get("/api/frame.png?n=1").body), std::make_pair(1920u, 1080u));
  const support::HttpReply reply =
      post("/api/canvas", "application/json", "{\"width\": 1280, \"height\": 720}");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(nlohmann::json::parse(reply.body)["canvas"]["width"], 1280);
  EXPECT_EQ(pngSize(get("/api/frame.png?n=1").body), std::make_pair(1280u, 720u));
  // 34 is the demo's last frame: the new size holds from the first frame to the last, not just for
  // the one asked for first.
  EXPECT_EQ(pngSize(get("/api/frame.png?n=34").body), std::make_pair(1280u, 720u));
}

TEST_F(LiveView, FramesAreRunsPicturesAndTraces) {
  // The demo has 34 frames, counted from 1, so 0 and 35 are the nearest numbers outside on either
  // side, and 99999999999 does not fit in 32 bits. The empty case sends a query with the token but
  // no n.
  for (const std::string bad : {"", "n=0", "n=35", "n=abc", "n=-1", "n=99999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(get("/api/frame.png?" + bad).status, 400);
  }
  // The reference for both loops below: run writes its pictures into a folder and, with "-", its
  // traces to standard output. That output is compared whole, so nothing else may be mixed into
  // it.
  const support::ProgramOutcome run =
      support::runHost(dir_, {"run", scenario_.string(), "--module", TALLOWICK_MODULE, "--png",
                              (dir_ / "frames").string(), "--trace", "-", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.errors;
  std::string traces;
  for (const int n : {1, 17, 34}) {
    SCOPED_TRACE(n);
    const support::HttpReply png = get("/api/frame.png?n=" + std::to_string(n));
    EXPECT_EQ(png.contentType, "image/png");
    char name[32];
    // The number is padded to four digits to match the files that run writes: 17 gives
    // frame-0017.png.
    std::snprintf(name, sizeof name, "frame-%04d.png", n);
    // Compared inside EXPECT_TRUE, so that a failure does not print two PNG files into the log.
    EXPECT_TRUE(png.body == support::readFile(dir_ / "frames" / name));
  }
  // The traces are joined in frame order, since run puts them one after another into a single
  // output; a frame left out or out of turn breaks the match.
  for (int n = 1; n <= 34; ++n)
    traces += get("/api/frame.trace?n=" + std::to_string(n)).body;
  EXPECT_EQ(traces, run.output);
}

TEST_F(LiveView, AScenarioWithAMistakeKeepsTheLastGoodOnePlaying) {
  // The view notices a changed file in its own time, so the state is polled: up to 500 times, 20
  // ms apart, some ten seconds or more. On giving up it still returns a state, and the checks that
  // follow have to find out that the wait failed.
  const auto waitFor = [&](auto predicate) {
    for (int attempt = 0; attempt < 500; ++attempt) {
      const nlohmann::json state = nlohmann::json::parse(get("/api/state").body);
      if (predicate(state)) return state;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nlohmann::json::parse(get("/api/state").body);
  };
  const std::string good = get("/api/frame.png?n=3").body;
  // Valid JSON, but with a number where the players belong, so the error can name the exact place.
  // The file is the fixture's own copy, which leaves the shared demo untouched.
  support::writeFile(scenario_, "{\"frames\": [{\"players\": 7}]}");
  const nlohmann::json broken =
      waitFor([](const nlohmann::json& state) { return !state["scenario"]["error"].is_null(); });
  // The wait may have run out. A null error would make the conversion to a string below throw, so
  // the test stops here first.
  ASSERT_FALSE(broken["scenario"]["error"].is_null());
  const std::string message = broken["scenario"]["error"];
  EXPECT_NE(message.find("scenario.json"), std::string::npos) << message;
  EXPECT_NE(message.find("frames[0].players"), std::string::npos) << message;
  // Both the number of frames and the picture of frame 3 still come from the scenario that was
  // last read without error.
  EXPECT_EQ(broken["scenario"]["frames"], 34);
  EXPECT_TRUE(get("/api/frame.png?n=3").body == good);

  // The new file differs from the demo in canvas and in number of frames, so neither result below
  // could come from the old scenario.
  support::writeFile(scenario_, "{\"canvas\": [640, 480], \"frames\": [{}, {}]}");
  const nlohmann::json fixed =
      waitFor([](const nlohmann::json& state) { return state["scenario"]["error"].is_null(); });
  EXPECT_EQ(fixed["scenario"]["frames"], 2);
  EXPECT_EQ(pngSize(get("/api/frame.png?n=2").body), std::make_pair(640u, 480u));
}

// Uses a host of its own instead of the fixture's, because the module is overwritten while the
// view runs and must therefore be a copy.
TEST(LiveModule, ABuildThatReplacesTheModuleIsLoadedAndABrokenOneKeepsTheLast) {
  const support::TempDir dir("live-module");
  const std::filesystem::path module = dir / std::filesystem::path(TALLOWICK_MODULE).filename();
  const std::string bytes = support::readFile(TALLOWICK_MODULE);
  // Has to be in place before the host starts, which loads it at once: that is the first of the
  // loads counted below.
  support::writeFile(module, bytes);
  support::LiveHost host(dir.path(),
                         {TEST_DATA_DIR "/scenarios/demo.json", "--module", module.string()});
  const auto state = [&] {
    return nlohmann::json::parse(
        exchange(host.port(), request("GET", host.port(), "/api/state?token=" + host.token()))
            .body);
  };
  // Returns a state fetched anew after the loop, not the one the predicate saw, whether the wait
  // succeeded or ran out.
  const auto waitFor = [&](auto predicate) {
    for (int attempt = 0; attempt < 500; ++attempt) {
      if (predicate(state())) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return state();
  };
  ASSERT_EQ(state()["module"]["loads"], 1);
  // A build that writes the start of a module: refused, and the last one plays on.
  support::writeFile(module, bytes.substr(0, 64));
  const nlohmann::json broken =
      waitFor([](const nlohmann::json& s) { return s["statusIsError"] == true; });
  // A refused build does not count as a load, so the number tells how many modules have really
  // taken over.
  EXPECT_EQ(broken["module"]["loads"], 1);
  const std::string status = broken["status"];
  EXPECT_NE(status.find("not a loadable module"), std::string::npos) << status;
  EXPECT_NE(status.find("the last module plays on"), std::string::npos) << status;
  EXPECT_EQ(
      exchange(host.port(), request("GET", host.port(), "/api/frame.png?n=2&token=" + host.token()))
          .status,
      200);
  // The bytes are those of the first load, yet this is load 2: the file being written again is
  // what counts, not a difference in its contents. Success also has to clear the error flag.
  support::writeFile(module, bytes);
  const nlohmann::json loaded =
      waitFor([](const nlohmann::json& s) { return s["module"]["loads"] == 2; });
  EXPECT_EQ(loaded["module"]["loads"], 2);
  EXPECT_EQ(loaded["statusIsError"], false);
}

TEST(LiveModule, ARebuildNamesTheFramesThatChangedAndKeepsThePreviousBuildsPictures) {
  const support::TempDir dir("live-rebuild");
  const std::filesystem::path module = dir / std::filesystem::path(TALLOWICK_MODULE).filename();
  support::writeFile(module, support::readFile(TALLOWICK_MODULE));
  support::LiveHost host(dir.path(),
                         {TEST_DATA_DIR "/scenarios/demo.json", "--module", module.string()});
  // Adds the token with "&", so a target must bring its own "?", even with nothing behind it, as
  // /api/state? does below.
  const auto get = [&](const std::string& target) {
    return exchange(host.port(), request("GET", host.port(), target + "&token=" + host.token()));
  };
  const auto state = [&] { return nlohmann::json::parse(get("/api/state?").body); };
  const auto waitFor = [&](auto predicate) {
    for (int attempt = 0; attempt < 500; ++attempt) {
      if (predicate(state())) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return state();
  };
  // Counts the pixels that are pure magenta, 255, 0, 255, the colour that marks a changed pixel in
  // a difference picture. A pixel is four bytes, hence the step of 4; the fourth is not looked at,
  // and the comparison adds 1 or 0.
  const auto magentaPixels = [](const std::string& png) {
    const Image picture = decodePng(png, "the difference");
    std::size_t count = 0;
    for (std::size_t at = 0; at < picture.pixels.size(); at += 4)
      count +=
          picture.pixels[at] == 255 && picture.pixels[at + 1] == 0 && picture.pixels[at + 2] == 255;
    return count;
  };
  // Before the first rebuild there is nothing to compare with: the state holds null, and both
  // pictures are 404 although the frame number is valid.
  EXPECT_TRUE(state()["previousBuild"].is_null());
  EXPECT_EQ(get("/api/previous.png?n=1").status, 404);
  EXPECT_EQ(get("/api/difference.png?n=1").status, 404);

  // What diff names for these two builds, and the pictures of the build that plays first.
  const support::ProgramOutcome diff = support::runHost(
      dir, {"diff", TALLOWICK_MODULE, VARIANT_MODULE, TEST_DATA_DIR "/scenarios/demo.json"});
  // diff ends with 1 when the builds differ, so this is the expected outcome and not a failure.
  ASSERT_EQ(diff.status, 1) << diff.errors;
  const std::size_t from = diff.output.find("differ: ");
  ASSERT_NE(from, std::string::npos) << diff.output;
  // Takes what stands between "differ: ", 8 characters, and the end of the line. For "differ:
  // 1-18" at position 0 the newline is at 12, and 12 - 0 - 8 leaves the 4 characters "1-18".
  const std::string changed = diff.output.substr(from + 8, diff.output.find('\n', from) - from - 8);
  const support::ProgramOutcome run =
      support::runHost(dir, {"run", TEST_DATA_DIR "/scenarios/demo.json", "--module",
                             TALLOWICK_MODULE, "--png", (dir / "frames").string(), "--quiet"});
  ASSERT_EQ(run.status, 0) << run.errors;
  // The picture checks below use frame 1 as one that changes and frame 19 as one that does not.
  // When the demo or the variant is altered, these two lines stop the test and say that other
  // frames must be picked.
  ASSERT_EQ(changed.rfind("1-", 0), 0u) << "frame 1 is taken to change: " << changed;
  ASSERT_EQ(changed.find("19"), std::string::npos) << "frame 19 is taken not to: " << changed;

  support::writeFile(module, support::readFile(VARIANT_MODULE));
  const nlohmann::json rebuilt =
      waitFor([](const nlohmann::json& s) { return s["module"]["loads"] == 2; });
  ASSERT_EQ(rebuilt["module"]["loads"], 2);
  const std::string status = rebuilt["status"];
  EXPECT_NE(status.find("reloaded the module"), std::string::npos) << status;
  // The view has to name the frames in the very words of diff, so the text cut out above is looked
  // for unchanged.
  EXPECT_NE(status.find(": frames " + changed + " changed"), std::string::npos) << status;
  EXPECT_EQ(rebuilt["statusIsError"], false);
  EXPECT_EQ(rebuilt["previousBuild"]["changedFrames"], changed);
  const support::HttpReply previous = get("/api/previous.png?n=1");
  EXPECT_EQ(previous.status, 200);
  EXPECT_EQ(previous.contentType, "image/png");
  // The first build's picture is held against a file that run wrote with that build, so it is
  // proved to be the old frame and not merely a different one.
  EXPECT_TRUE(previous.body == support::readFile(dir / "frames" / "frame-0001.png"));
  EXPECT_FALSE(previous.body == get("/api/frame.png?n=1").body);
  EXPECT_TRUE(get("/api/previous.png?n=19").body == get("/api/frame.png?n=19").body);
  const support::HttpReply difference = get("/api/difference.png?n=1");
  EXPECT_EQ(difference.status, 200);
  EXPECT_EQ(pngSize(difference.body), pngSize(previous.body));
  EXPECT_GT(magentaPixels(difference.body), 0u);
  // An unchanged frame still has a difference picture, but without a marked pixel in it.
  EXPECT_EQ(magentaPixels(get("/api/difference.png?n=19").body), 0u);

  // The same build again: against the build before it, nothing changed.
  support::writeFile(module, support::readFile(VARIANT_MODULE));
  const nlohmann::json again =
      waitFor([](const nlohmann::json& s) { return s["module"]["loads"] == 3; });
  // The previous build is now the variant, not the module the view started with; against that
  // first one, frames would still differ.
  EXPECT_NE(again["status"].get<std::string>().find(": no frame changed"), std::string::npos)
      << again["status"];
  // Empty is not null: a previous build is there and can be pictured, but none of its frames
  // differ.
  EXPECT_EQ(again["previousBuild"]["changedFrames"], "");
  EXPECT_TRUE(get("/api/previous.png?n=1").body == get("/api/frame.png?n=1").body);

  // A setting changed: the previous build's frames were drawn without it, and are dropped.
  ASSERT_EQ(exchange(host.port(), request("POST", host.port(), "/api/console?token=" + host.token(),
                                          "text/plain", "tlwPosX 33"))
                .status,
            200);
  EXPECT_TRUE(state()["previousBuild"].is_null());
  EXPECT_EQ(get("/api/previous.png?n=1").status, 404);
}

TEST(LiveConfig, AnEditedConfigReplacesTheValuesSetOnThePage) {
  const support::TempDir dir("live-config");
  const std::filesystem::path config = dir.write("settings.cfg", "tlwPosY \"40\"\n");
  support::LiveHost host(dir.path(), {TEST_DATA_DIR "/scenarios/demo.json", "--module",
                                      TALLOWICK_MODULE, "--config", config.string()});
  // Gives an empty string for a setting that is not listed. The value is converted explicitly so
  // that both returns have the same type, which the lambda needs.
  const auto valueOf = [&](const std::string& name) {
    const nlohmann::json state = nlohmann::json::parse(
        exchange(host.port(), request("GET", host.port(), "/api/state?token=" + host.token()))
            .body);
    for (const nlohmann::json& setting : state["settings"]) {
      if (setting["name"] == name) return setting["value"].get<std::string>();
    }
    return std::string();
  };
  EXPECT_EQ(valueOf("tlwPosY"), "40");
  ASSERT_EQ(exchange(host.port(), request("POST", host.port(), "/api/console?token=" + host.token(),
                                          "text/plain", "tlwPosX 33"))
                .status,
            200);
  EXPECT_EQ(valueOf("tlwPosX"), "33");
  support::writeFile(config, "tlwPosY \"60\"\n");
  // Waits for the value that the edit brings, for up to 500 polls 20 ms apart. Once it has shown,
  // the file has been read, so tlwPosX can be checked below without a wait of its own.
  for (int attempt = 0; attempt < 500 && valueOf("tlwPosY") != "60"; ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(valueOf("tlwPosY"), "60")
      << exchange(host.port(), request("GET", host.port(), "/api/state?token=" + host.token()))
             .body;
  // The page's value is gone with the file's edit: the setting starts as the plug-in's default.
  EXPECT_EQ(valueOf("tlwPosX"), "2");
}

TEST(LiveCommand, ListensOnLoopbackAlone) {
  const support::TempDir dir("live-listen");
  for (const std::string address : {"0.0.0.0:0", "10.1.2.3:8080", "[::]:0", "example.com:80"}) {
    SCOPED_TRACE(address);
    // runHost hands back the exit status, so the command has to end by itself: an address that is
    // not loopback must be refused at the start instead of being served.
    const support::ProgramOutcome outcome =
        support::runHost(dir, {"live", TEST_DATA_DIR "/scenarios/demo.json", "--listen", address});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.output, "");
    EXPECT_NE(outcome.errors.find("--listen"), std::string::npos) << outcome.errors;
  }
  const support::ProgramOutcome port = support::runHost(
      dir, {"live", TEST_DATA_DIR "/scenarios/demo.json", "--listen", "127.0.0.1:70000"});
  // The address is loopback here, so the port is the one thing wrong: 70000 is above 65535, the
  // highest there is.
  EXPECT_EQ(port.status, 2);
  EXPECT_NE(port.errors.find("port"), std::string::npos) << port.errors;
  // A port that another view holds, said in words on every system.
  const support::LiveHost first(
      dir.path(), {TEST_DATA_DIR "/scenarios/demo.json", "--module", TALLOWICK_MODULE});
  // The first view lives until the end of the test and holds its port meanwhile. Everything else
  // in this command is valid, so the taken port is the sole reason to fail.
  const support::ProgramOutcome taken = support::runHost(
      dir, {"live", TEST_DATA_DIR "/scenarios/demo.json", "--module", TALLOWICK_MODULE, "--listen",
            "127.0.0.1:" + std::to_string(first.port())});
  EXPECT_EQ(taken.status, 2);
  EXPECT_NE(taken.errors.find("the port is in use by another program; leave out --listen"),
            std::string::npos)
      << taken.errors;
}

}  // namespace
