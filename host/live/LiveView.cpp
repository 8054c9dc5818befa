#include "host/live/LiveView.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host/common/FileError.h"
#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/common/PathText.h"
#include "host/common/Trimmed.h"
#include "host/files/InputFile.h"
#include "host/files/RunFiles.h"
#include "host/loader/ModuleLibrary.h"
#include "host/picture/FramePictures.h"
#include "host/play/ScenarioPlay.h"
#include "host/scenario/SettingNumber.h"
#include "host/trace/Trace.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// How long a watched file must stay unchanged before it is read again: a build or an editor
// writes a file in several steps.
constexpr auto kQuietTime = std::chrono::milliseconds(300);
// Encoded pictures kept for looping, until the next change.
constexpr std::size_t kPngCacheBytes = 256u << 20;

std::string timeOfDay() {
  const std::time_t now = std::time(nullptr);
  // The text stays empty when localtime() gives null, so a status line then starts with just a
  // space. The time takes 8 characters and a terminator, which fits the 16.
  char text[16] = "";
  if (const std::tm* local = std::localtime(&now))
    std::strftime(text, sizeof text, "%H:%M:%S", local);
  return text;
}

std::string readScenarioFile(const std::filesystem::path& path) {
  return readInputFile(path, {.what = "the scenario", .maxBytes = kMaxTextInputBytes});
}

std::string drawingText(std::size_t frame) {
  return "drawing frame " + std::to_string(frame);
}

}  // namespace

class LiveView::Waiting {
 public:
  explicit Waiting(LiveView& view, std::string doing) : view_(view) {
    const std::lock_guard<std::mutex> lock(view_.busyMutex_);
    view_.busy_ = Busy{std::move(doing), std::nullopt, Clock::now()};
  }
  // Waiting on `worker` for frame `frame`, the worker living as long as this.
  Waiting(LiveView& view, const ModuleWorker& worker, std::size_t frame) : view_(view) {
    const std::lock_guard<std::mutex> lock(view_.busyMutex_);
    view_.busy_ = Busy{drawingText(frame), frame, Clock::now()};
    view_.busyDrawing_ = &worker;
  }
  ~Waiting() {
    const std::lock_guard<std::mutex> lock(view_.busyMutex_);
    view_.busy_.reset();
    view_.busyDrawing_ = nullptr;
  }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

 private:
  LiveView& view_;
};

LiveView::LiveView(LiveInputs inputs)
    : inputs_(std::move(inputs)), scenarioSource_(pathInMessage(inputs_.scenario)) {
  scenarioFile_.path = inputs_.scenario;
  scenarioFile_.stamp = stampFile(inputs_.scenario);
  moduleFile_.path = inputs_.module;
  moduleFile_.stamp = stampFile(inputs_.module);
  scenario_ = parseScenario(readScenarioFile(inputs_.scenario), scenarioSource_);
  checkPictureCanvases(scenario_, scenarioSource_);
  if (inputs_.config) {
    configTarget_ = writeTargetOf(resolvePath(*inputs_.config));
    configFile_ = Watched{*inputs_.config, stampFile(*inputs_.config), {}};
    configRead_ = configFile_->stamp;
    config_ = ConfigFile::load(*inputs_.config).value_or(ConfigFile{});
  }
  if (inputs_.background) {
    backgroundFile_ = Watched{*inputs_.background, stampFile(*inputs_.background), {}};
  }
  pictures_ = std::make_shared<FramePictures>(PictureOptions{inputs_.background, inputs_.font});
  moduleBytes_ = readModuleFile(inputs_.module);
  restart();
  loads_ = 1;
  say("loaded the scenario (" + std::to_string(frames_.size()) + " frames)", false);
}

LiveView::~LiveView() {
  dropSpare();
}

void LiveView::say(std::string text, bool error) {
  status_ = timeOfDay() + " " + std::move(text);
  statusIsError_ = error;
}

// Works on a copy, so scenario_ keeps its own canvases and they apply again if canvas_ is undone.
// Clearing the canvas in each frame's patch matters as much as setting the first one: a patch that
// still had one would override the page's size from that frame on.
Scenario LiveView::effectiveScenario() const {
  Scenario scenario = scenario_;
  // The page's canvas is every frame's.
  if (canvas_) {
    scenario.initial.canvas = *canvas_;
    for (FramePatch& frame : scenario.frames)
      frame.canvas.reset();
  }
  return scenario;
}

std::unique_ptr<ModuleWorker> LiveView::startWorker() const {
  return std::make_unique<ModuleWorker>(inputs_.module, moduleBytes_,
                                        WorkerOptions{.program = inputs_.program,
                                                      .frameTimeout = inputs_.frameTimeout,
                                                      .failureSuffix = {},
                                                      .tools = inputs_.tools,
                                                      .paints = true});
}

std::unique_ptr<ModuleWorker> LiveView::takeWorker() {
  // A worker that could not be started says so here, as one started now would.
  if (spare_.valid()) return spare_.get();
  return startWorker();
}

void LiveView::dropSpare() {
  if (!spare_.valid()) return;
  try {
    spare_.get();
  } catch (const HostError&) {
  }
}

void LiveView::restart() {
  Scenario scenario = effectiveScenario();
  checkPictureCanvases(scenario, scenarioSource_);
  const Waiting loading(*this, "loading the module");
  std::unique_ptr<ModuleWorker> next = takeWorker();
  // Saved settings as a host keeps them: the file, then the scenario's, then the page's.
  std::map<std::string, std::string> saved;
  if (config_) {
    for (const ConfigFile::Entry& entry : config_->entries())
      saved[entry.name] = entry.value;
  }
  for (const SettingValue& value : scenario.savedSettings)
    saved[value.name] = value.text;
  for (const auto& [name, value] : pageSettings_)
    saved[name] = value;
  next->start(saved);
  if (config_) checkConfigValues(*config_, next->settings(), pathInMessage(*inputs_.config));
  checkSettingNames(scenario, next->settings(), scenarioSource_);

  // The new module plays: only now does the running one go, unloaded in order.
  std::unique_ptr<ModuleWorker> previous = std::move(module_);
  module_ = std::move(next);
  module_->play(scenario);
  playing_ = std::move(scenario);
  frames_.assign(playing_.frames.size(), pluginsdk::sim::DrawList());
  played_ = 0;
  moduleFailed_ = false;
  // The previous build's frames were drawn with what was in force before: they no longer match.
  previous_.reset();
  pngCache_.clear();
  pngCacheBytes_ = 0;
  ++generation_;
  moduleName_ = module_->record().displayName.value_or("");
  moduleVersion_ = module_->record().version.value_or("");
  // What the page's controls start from: each setting as the module starts with it.
  settings_.clear();
  for (const pluginsdk::sim::Setting& setting : module_->settings().all()) {
    SettingInfo info;
    info.name = setting.name;
    info.value = setting.value;
    info.defaultValue = setting.defaultValue;
    info.description = setting.description;
    info.saveToConfig = setting.saveToConfig;
    if (setting.hasMin) info.min = setting.min;
    if (setting.hasMax) info.max = setting.max;
    settings_.push_back(std::move(info));
  }
  // The worker that played before ends at once, with whatever it started: nothing of it is
  // wanted, and nothing of it outlives the change.
  previous.reset();
  // The next change starts at once: a worker is kept started ahead. Starting one takes a while
  // (Wine, or a module's bytes larger than the channel holds), so it starts off this change's path.
  if (!inputs_.tools.any())
    spare_ = std::async(std::launch::async, [this] { return startWorker(); });
}

const pluginsdk::sim::DrawList& LiveView::frameAt(std::size_t number) {
  while (played_ < number) {
    pluginsdk::sim::DrawList& frame = frames_.at(played_++);
    if (moduleFailed_) {
      frame.begin(playing_.initial.canvas);
      continue;
    }
    try {
      const Waiting drawing(*this, *module_, played_);
      module_->nextFrame(frame);
    } catch (const HostError& error) {
      // The worker is gone; the frames from here on are drawn by nobody until the next change.
      moduleFailed_ = true;
      frame.begin(playing_.initial.canvas);
      failure_ = error.what();
      say(failure_ + "; the frames from there on are blank until the next change", true);
    }
  }
  return frames_.at(number - 1);
}

void LiveView::playEveryFrame() {
  if (!frames_.empty()) frameAt(frames_.size());
}

// `change` must alter only members that restart() reads, and `undo` must restore exactly those.
// Only a HostError is turned into a Refusal; any other exception passes through without `undo`
// being run.
template <typename Change, typename Undo>
std::optional<Refusal> LiveView::tryChange(Change change, Undo undo) {
  change();
  try {
    restart();
    return std::nullopt;
  } catch (const HostError& error) {
    // The module that played before still plays.
    undo();
    return Refusal{error.what()};
  }
}

// Neither plays nor paints: null tells the caller to go through pictureWork() and keepPng(). No
// generation is needed here, since the cache is emptied at each change.
std::shared_ptr<const std::string> LiveView::cachedPng(std::size_t number) const {
  const auto cached = pngCache_.find(number);
  return cached == pngCache_.end() ? nullptr : cached->second;
}

LiveView::PictureWork LiveView::pictureWork(std::size_t number, PictureKind kind) {
  PictureWork work{pictures_, kind, frameAt(number), pluginsdk::sim::DrawList(), generation_};
  if (kind != PictureKind::frame) work.previous = previous_.value().frame(number);
  return work;
}

void LiveView::keepPng(std::size_t number, std::size_t generation,
                       std::shared_ptr<const std::string> png) {
  // A late picture of an older state is dropped. So is a second one for the same frame, whose size
  // would otherwise be counted twice in pngCacheBytes_. `png` must not be null.
  if (generation != generation_ || pngCache_.count(number) != 0) return;
  // The cache is emptied whole rather than picture by picture. With 200 MiB held, a picture of 100
  // MiB would make 300, over the 256 allowed, so the 200 go and the new one is kept. A picture
  // above the limit by itself is still kept, alone.
  if (pngCacheBytes_ + png->size() > kPngCacheBytes) {
    pngCache_.clear();
    pngCacheBytes_ = 0;
  }
  pngCacheBytes_ += png->size();
  pngCache_.emplace(number, std::move(png));
}

std::string LiveView::frameTrace(std::size_t number) {
  std::ostringstream out;
  writeFrameTrace(out, number, frameAt(number));
  return out.str();
}

std::string LiveView::stateJson() const {
  json settings = json::array();
  for (const SettingInfo& setting : settings_) {
    json item = {{"name", setting.name},
                 {"value", setting.value},
                 {"default", setting.defaultValue},
                 {"description", setting.description},
                 {"min", nullptr},
                 {"max", nullptr}};
    if (setting.min) item["min"] = *setting.min;
    if (setting.max) item["max"] = *setting.max;
    settings.push_back(std::move(item));
  }
  const Vector2 canvas = canvas_ ? *canvas_ : scenario_.initial.canvas;
  const json state = {
      {"module",
       {{"name", moduleName_},
        {"version", moduleVersion_},
        {"path", pathText(inputs_.module)},
        {"loads", loads_}}},
      {"scenario",
       {{"path", pathText(inputs_.scenario)},
        {"frames", frames_.size()},
        {"error", scenarioError_ ? json(*scenarioError_) : json(nullptr)}}},
      {"canvas", {{"width", canvas.X}, {"height", canvas.Y}}},
      {"settings", std::move(settings)},
      {"status", status_},
      {"statusIsError", statusIsError_},
      {"generation", generation_},
      {"previousBuild",
       previous_ ? json{{"changedFrames", previous_->changedFrames()}} : json(nullptr)},
  };
  // A module's texts are its own: bytes that are no UTF-8 are shown replaced, not refused.
  return state.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<LiveView::Busy> LiveView::busy() const {
  const std::lock_guard<std::mutex> lock(busyMutex_);
  std::optional<Busy> shown = busy_;
  if (shown && shown->frame && busyDrawing_ != nullptr) {
    if (const std::optional<std::size_t> drawing = busyDrawing_->frameBeingDrawn();
        drawing && *drawing > *shown->frame) {
      shown->frame = drawing;
      shown->doing = drawingText(*drawing);
    }
  }
  return shown;
}

std::string LiveView::withBusy(const std::string& state, const std::optional<Busy>& busy,
                               Clock::time_point now) {
  json shown = nullptr;
  if (busy) {
    shown = {{"doing", busy->doing},
             {"frame", busy->frame ? json(*busy->frame) : json(nullptr)},
             {"seconds", std::chrono::duration<double>(now - busy->since).count()}};
  }
  // The state is one JSON object: `busy` goes in before its closing brace.
  return state.substr(0, state.rfind('}')) + ",\"busy\":" + shown.dump() + "}";
}

// The input is checked in full before anything changes, so a mistyped line costs no restart.
// `volume "0.5"` gives the name `volume` and the value `0.5`; a name alone ends at the missing
// value.
std::optional<Refusal> LiveView::console(std::string_view line) {
  line = trimmed(line);
  if (line.empty()) return Refusal{"console: empty line; give a setting's name and a value"};
  if (line.find_first_of("\r\n") != std::string_view::npos)
    return Refusal{"console: one line at a time"};
  const std::size_t gap = line.find_first_of(" \t");
  const std::string name(line.substr(0, gap));
  if (module_->settings().find(name) == nullptr)
    return Refusal{"console: " + unknownSettingMessage(name, module_->settings())};
  std::string_view value = gap == std::string_view::npos ? "" : trimmed(line.substr(gap));
  // The console takes a value in quotes as the saved settings write it.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  if (value.empty()) return Refusal{"console: " + quotedInput(name) + " needs a value"};
  if (!pluginsdk::sim::parseSettingNumber(value))
    return Refusal{"console: " + excerpt(name) + ": " + settingNumberRefusal(value)};
  // Remembers whether the page had set this name at all. If not, the undo must erase the entry:
  // one left behind would go on hiding the file's or the scenario's value.
  std::optional<std::string> before;
  if (auto found = pageSettings_.find(name); found != pageSettings_.end()) before = found->second;
  auto refusal = tryChange([&] { pageSettings_[name] = std::string(value); },
                           [&] {
                             if (before) {
                               pageSettings_[name] = *before;
                             } else {
                               pageSettings_.erase(name);
                             }
                           });
  if (refusal) return refusal;
  // The value the setting took, clamped to its range: what the module plays with.
  const auto taken = std::find_if(settings_.begin(), settings_.end(),
                                  [&](const SettingInfo& setting) { return setting.name == name; });
  say("set " + excerpt(name) + " to " + excerpt(taken == settings_.end() ? value : taken->value),
      false);
  return std::nullopt;
}

// Takes JSON text and, if the size can be pictured, restarts with it for all frames.
std::optional<Refusal> LiveView::canvas(std::string_view text) {
  // With exceptions off, text that is no JSON becomes a discarded value. That is no object, so
  // side() finds nothing and the usual refusal follows.
  const json body = json::parse(text, nullptr, false);
  // Limits a number before narrowing it. A width of 4294967297 cast straight to 32 bits would turn
  // into 1 and pass as a real size; here it becomes 2147483647. A fraction such as 1.5 is refused,
  // not rounded.
  const auto side = [&](const char* key) -> std::optional<std::int32_t> {
    if (!body.is_object() || !body.contains(key)) return std::nullopt;
    const json& value = body[key];
    if (!value.is_number_integer()) return std::nullopt;
    // A side beyond an int is as unpicturable as the int's limit; the message shows it as given.
    if (value.is_number_unsigned())
      return static_cast<std::int32_t>(
          std::min<std::uint64_t>(value.get<std::uint64_t>(), INT32_MAX));
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(value.get<std::int64_t>(), INT32_MIN, INT32_MAX));
  };
  const std::optional<std::int32_t> width = side("width"), height = side("height");
  if (!width || !height)
    return Refusal{"canvas: expected {\"width\": W, \"height\": H} with whole numbers"};
  const Vector2 size{*width, *height};
  if (std::string problem = unpicturableCanvas(size); !problem.empty()) {
    // The problem text names the limited size. When it starts with that, the start is swapped for
    // the numbers as they were sent, so 4294967297 is not reported as 2147483647.
    const std::string held =
        "a canvas of " + std::to_string(size.X) + " x " + std::to_string(size.Y);
    if (problem.rfind(held, 0) == 0)
      problem.replace(0, held.size(),
                      "a canvas of " + body["width"].dump() + " x " + body["height"].dump());
    return Refusal{"canvas: " + problem};
  }
  // May be empty; putting that back returns to the scenario's own canvases.
  const std::optional<Vector2> before = canvas_;
  auto refusal = tryChange([&] { canvas_ = size; }, [&] { canvas_ = before; });
  if (!refusal) say("canvas " + std::to_string(size.X) + " x " + std::to_string(size.Y), false);
  return refusal;
}

void LiveView::reloadScenario() {
  Scenario candidate;
  try {
    candidate = parseScenario(readScenarioFile(inputs_.scenario), scenarioSource_);
  } catch (const HostError& error) {
    scenarioError_ = error.what();
    say("the scenario has a mistake; the last good one plays on", true);
    return;
  }
  Scenario before = scenario_;
  auto refusal =
      tryChange([&] { scenario_ = std::move(candidate); }, [&] { scenario_ = std::move(before); });
  if (refusal) {
    scenarioError_ = refusal->message;
    say("the scenario has a mistake; the last good one plays on", true);
  } else {
    scenarioError_.reset();
    say("reloaded the scenario (" + std::to_string(frames_.size()) + " frames)", false);
  }
}

void LiveView::reloadModule() {
  std::string bytes;
  try {
    bytes = readModuleFile(inputs_.module);
  } catch (const HostError& error) {
    say(std::string(error.what()) + "; the last module plays on", true);
    return;
  }
  // The build that plays now, played to the end with the settings and canvas in force, is kept
  // to compare the new one with.
  playEveryFrame();
  std::vector<pluginsdk::sim::DrawList> previousFrames = frames_;
  // The worker started ahead holds the old bytes (and may be reading them still).
  dropSpare();
  std::string before = std::move(moduleBytes_);
  auto refusal = tryChange([&] { moduleBytes_ = std::move(bytes); },
                           [&] { moduleBytes_ = std::move(before); });
  if (refusal) {
    say(refusal->message + "; the last module plays on", true);
    return;
  }
  ++loads_;
  playEveryFrame();
  previous_.emplace(std::move(previousFrames), frames_);
  const std::string reloaded =
      "reloaded the module " + moduleName_ + " " + moduleVersion_ + ": " + previous_->changeText();
  if (moduleFailed_) {
    say(reloaded + "; " + failure_ + "; the frames from there on are blank until the next change",
        true);
  } else {
    say(reloaded, false);
  }
}

void LiveView::reloadConfig() {
  std::optional<ConfigFile> candidate;
  // The stamp poll() settled on, from before the file is read. An edit during the read then does
  // not match it.
  const FileStamp stamp = configFile_->stamp;
  try {
    candidate = ConfigFile::load(*inputs_.config).value_or(ConfigFile{});
  } catch (const HostError& error) {
    say(std::string(error.what()) + "; the last saved settings stay", true);
    return;
  }
  std::optional<ConfigFile> before = std::move(config_);
  // Kept for the undo, since a file that is refused must not cost the user the values set on the
  // page.
  std::map<std::string, std::string> pageBefore = pageSettings_;
  // The file's values replace those set on the page.
  auto refusal = tryChange(
      [&] {
        config_ = std::move(candidate);
        pageSettings_.clear();
      },
      [&] {
        config_ = std::move(before);
        pageSettings_ = std::move(pageBefore);
      });
  if (refusal) {
    say(refusal->message + "; the last saved settings stay", true);
  } else {
    // Moves on only when the new settings are in use. After a refused reload the old stamp stays,
    // so writeConfigBack() will not overwrite an edit the view never took in.
    configRead_ = stamp;
    say(stamp.identity == configTarget_.identity
            ? "reloaded the saved settings"
            : "reloaded the saved settings; their path now leads elsewhere (a link or another "
              "file put in its place), so they will not be written back",
        stamp.identity != configTarget_.identity);
  }
}

// The background affects only the painting, so the module is not restarted and the draw lists
// stay. If the new painter cannot be made, the assignment does not happen and the old one remains.
void LiveView::reloadBackground() {
  try {
    pictures_ = std::make_shared<FramePictures>(PictureOptions{inputs_.background, inputs_.font});
  } catch (const HostError& error) {
    say(std::string(error.what()) + "; the last background stays", true);
    return;
  }
  pngCache_.clear();
  pngCacheBytes_ = 0;
  ++generation_;
  say("reloaded the background", false);
}

bool LiveView::poll(Clock::time_point now) {
  // Each new difference restarts the wait: changes seen at 0 and 200 ms are read at the first poll
  // from 500 ms on. Clearing changedAt makes it one read per edit, so a file that was refused is
  // not tried again until it changes.
  const auto settled = [&](Watched& file) {
    const FileStamp stamp = stampFile(file.path);
    if (!(stamp == file.stamp)) {
      file.stamp = stamp;
      file.changedAt = now;
      return false;
    }
    if (file.changedAt && now - *file.changedAt >= kQuietTime) {
      file.changedAt.reset();
      return true;
    }
    return false;
  };
  bool changed = false;
  // The module goes first. When several files settle in the same poll, new settings in the config
  // or the scenario are then checked against the module that has them.
  if (settled(moduleFile_)) {
    reloadModule();
    changed = true;
  }
  if (configFile_ && settled(*configFile_)) {
    reloadConfig();
    changed = true;
  }
  if (settled(scenarioFile_)) {
    reloadScenario();
    changed = true;
  }
  if (backgroundFile_ && settled(*backgroundFile_)) {
    reloadBackground();
    changed = true;
  }
  // Also true after a refused reload, because the status has changed.
  return changed;
}

void LiveView::finish() {
  dropSpare();
  // The module unloads in order. A worker that failed, there or in a frame, leaves the saved
  // settings as they were, as a run's failure leaves its files.
  const auto leftAsTheyWere = [&](const std::string& failure) {
    throw HostError(HostError::kBadModule, failure + (config_ ? "; the saved settings are left as "
                                                                "they were"
                                                              : ""));
  };
  if (moduleFailed_ && config_) leftAsTheyWere(failure_);
  try {
    const Waiting unloading(*this, "unloading the module");
    module_->stop();
  } catch (const HostError& error) {
    leftAsTheyWere(error.what());
  }
  writeConfigBack();
}

void LiveView::writeConfigBack() {
  if (!config_) return;
  for (const SettingInfo& setting : settings_) {
    // settings_ holds the values as the module started with them, already limited to their ranges.
    if (setting.saveToConfig) config_->set(setting.name, setting.value);
  }
  // With nothing altered, the file is not opened and the checks below do not matter.
  if (!config_->changed()) return;
  const auto refuse = [&](const std::string& why) {
    throw HostError(HostError::kBadInput,
                    fileError(*inputs_.config, "the saved settings are not written", why));
  };
  // Only to the file first read: one put at its name since (a link to another, a replacement) was
  // read as the settings, but is not the user's settings file. Looked at before the transaction
  // goes near the other file's folder, and again at what the transaction opened.
  const auto checkTarget = [&](const WriteTarget& now) {
    if (now == configTarget_) return;
    refuse(configTarget_.identity
               ? "the path leads to another file than the one the live view first read (a link "
                 "or a file put in its place); neither is changed"
               : "the path leads elsewhere than when the live view started (a link or a file "
                 "put in its place); it is left as it is");
  };
  checkTarget(writeTargetOf(resolvePath(*inputs_.config)));
  // The steps below leave no gap for an edit to slip through: one made before readInput() shows up
  // in the stamp comparison, a later one at the commit. Every refusal in this function comes
  // before put().
  RunFiles files;
  const std::size_t input = files.addInput("the saved settings", *inputs_.config);
  const std::size_t output = files.addFile("the saved settings", *inputs_.config, input);
  // Read again through the transaction, which looks once more at the commit: an edit from here
  // on is not written over either.
  files.readInput(input, {.what = "the saved settings", .maxBytes = kMaxTextInputBytes});
  files.prepare();
  checkTarget(files.target(output));
  // Someone else's edit since the view last read the file is theirs to keep.
  if (!(stampFile(*inputs_.config) == configRead_))
    refuse("the file changed since the live view last read it; it is left as it is");
  const std::string text = config_->text();
  // The same limit as for reading: a longer file could be written here but not read back.
  if (text.size() > kMaxTextInputBytes) {
    throw HostError(HostError::kBadInput,
                    fileError(*inputs_.config, "cannot rewrite the saved settings",
                              std::to_string(text.size()) + " bytes, more than the " +
                                  std::to_string(kMaxTextInputBytes) +
                                  " that this host reads; the file is left as it was"));
  }
  files.put(output, text);
  files.commit();
}
