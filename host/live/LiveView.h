#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/files/FileIdentity.h"
#include "host/files/ResolvedPath.h"
#include "host/live/PreviousBuild.h"
#include "host/play/ScenarioPlay.h"
#include "host/scenario/ConfigFile.h"
#include "host/scenario/Scenario.h"
#include "host/worker/ModuleWorker.h"
#include "pluginsdk/sim/DrawList.h"

class FramePictures;

// What the live view plays, as the command line names it.
struct LiveInputs {
  std::filesystem::path scenario;
  std::filesystem::path module;
  std::filesystem::path program;  // this program, which plays each module's worker
  std::chrono::milliseconds frameTimeout = kDefaultFrameTimeout;
  // What each worker starts under; while a tool is in force, no worker is started ahead (two
  // debuggers would share one terminal).
  WorkerTools tools;
  std::optional<std::filesystem::path> config;  // the host's saved settings
  std::optional<std::filesystem::path> background;
  std::optional<std::filesystem::path> font;
};

// A change asked for from the page or a script that the view refused, and why.
struct Refusal {
  std::string message;
};

// The box as `run` draws it, kept ready for a browser: the module, the scenario and the settings,
// every frame's draw list, and the files they came from, watched for edits. After any change
// (a setting, the canvas, the scenario, the module) the module starts afresh in a new worker
// process (one is kept started ahead) and plays the frames from the first, so that frame N is
// always what `run` draws for frame N, and seeking costs nothing until the next change. A change
// that cannot be made keeps what played before and says why; a module that fails in a frame
// leaves that frame and those after it blank, and says where. A rebuild of the module plays every
// frame through both builds and says which changed; the previous build's frames are kept beside
// until the next change of the settings, the canvas or the scenario.
//
// Everything here may wait on the module (a change, a frame not played yet, the ending): one
// thread calls it, never the one answering the page. busy() alone is for any thread.
class LiveView {
 public:
  using Clock = std::chrono::steady_clock;
  // What the view waits on the module for, as the host knows it (what it asked for, and when):
  // "loading the module", "drawing frame 3", "unloading the module". While frames are awaited,
  // the frame is the one the worker says it draws, where that is a later one (the frames before
  // are on their way in one batch).
  struct Busy {
    std::string doing;
    std::optional<std::size_t> frame;
    Clock::time_point since;
  };

  // Loads and plays everything once, as `run` would. Throws HostError as `run` does.
  explicit LiveView(LiveInputs inputs);
  ~LiveView();
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  std::size_t frameCount() const { return frames_.size(); }
  // Frame N (from 1, at most frameCount()) as a PNG when it is encoded already, its bytes shared
  // with whoever sends them; null otherwise.
  std::shared_ptr<const std::string> cachedPng(std::size_t number) const;
  // What painting frame N takes, for a thread other than the view's: the painter (one thread at
  // a time), the frame's draw list (played now if need be), the previous build's for a picture
  // that shows it, and the view's generation.
  struct PictureWork {
    std::shared_ptr<FramePictures> pictures;
    PictureKind kind = PictureKind::frame;
    pluginsdk::sim::DrawList frame;
    pluginsdk::sim::DrawList previous;
    std::size_t generation = 0;
  };
  // A picture of the previous build's takes one that is kept (hasPreviousBuild()).
  PictureWork pictureWork(std::size_t number, PictureKind kind = PictureKind::frame);
  // Whether the build before the last reload of the module is kept: from the reload until the
  // next change of the settings, the canvas or the scenario.
  bool hasPreviousBuild() const { return previous_.has_value(); }
  // Keeps frame N's PNG, painted for `generation`, for looping, unless the view changed since.
  void keepPng(std::size_t number, std::size_t generation, std::shared_ptr<const std::string> png);
  // Frame N as the trace writes its canvas calls.
  std::string frameTrace(std::size_t number);
  // The module, the scenario, the canvas, the settings and the status, as JSON.
  std::string stateJson() const;
  // What the view waits on the module for now, if anything; for any thread.
  std::optional<Busy> busy() const;
  // A state from stateJson() with `busy` added, as the page and /api/state read it: null, or what
  // the view waits for, the frame (or null) and for how many seconds by `now`.
  static std::string withBusy(const std::string& state, const std::optional<Busy>& busy,
                              Clock::time_point now);

  // One line of console input, `name value`, set as a saved setting.
  std::optional<Refusal> console(std::string_view line);
  // {"width": W, "height": H}: the canvas of every frame.
  std::optional<Refusal> canvas(std::string_view json);

  // Looks at the watched files; one that changed and has stayed unchanged for the quiet time is
  // read again. Returns whether the view changed (or said something new).
  bool poll(std::chrono::steady_clock::time_point now);

  // Ends the module's session and unloads it, then writes the saved settings back: each as the
  // module started with it (the file's, the scenario's, the page's), not as the last frame left
  // it, and only to the file first read. Throws HostError when they cannot be written (the path
  // leads to another file now, or someone else changed it), or, leaving them as they were, when
  // the module's worker failed, in a frame or as it unloads.
  void finish();

 private:
  struct Watched {
    std::filesystem::path path;
    FileStamp stamp;
    std::optional<std::chrono::steady_clock::time_point> changedAt;
  };
  struct SettingInfo {
    std::string name, value, defaultValue, description;
    std::optional<float> min, max;
    bool saveToConfig = false;
  };

  Scenario effectiveScenario() const;
  // Frame N's draw list, playing the frames up to it that are not played yet.
  const pluginsdk::sim::DrawList& frameAt(std::size_t number);
  void playEveryFrame();
  // Starts the module afresh in a new worker and plays every frame. A module that does not load,
  // speak this host's interface or take the settings throws before the running one is touched.
  void restart();
  // A new worker for the module as last read: the one started ahead, or one started now.
  std::unique_ptr<ModuleWorker> takeWorker();
  std::unique_ptr<ModuleWorker> startWorker() const;
  // Waits for the worker started ahead, if any, and ends it.
  void dropSpare();
  // Applies a change; if the view cannot play with it, undoes it and plays as before.
  template <typename Change, typename Undo>
  std::optional<Refusal> tryChange(Change change, Undo undo);
  void reloadScenario();
  void reloadModule();
  void reloadConfig();
  void reloadBackground();
  void writeConfigBack();
  void say(std::string text, bool error);
  // Marks what the view waits on the module for, until the scope ends.
  class Waiting;

  LiveInputs inputs_;
  std::string scenarioSource_;
  Scenario scenario_;
  std::optional<std::string> scenarioError_;
  std::optional<ConfigFile> config_;
  std::map<std::string, std::string> pageSettings_;
  std::optional<Vector2> canvas_;

  std::string moduleBytes_;  // the module as last loaded
  std::string moduleName_, moduleVersion_;
  std::size_t loads_ = 0;
  std::unique_ptr<ModuleWorker> module_;
  // Started ahead on a thread of its own, off the change's path; holds moduleBytes_ once started.
  std::future<std::unique_ptr<ModuleWorker>> spare_;
  bool moduleFailed_ = false;  // in a frame: the frames from there on are blank
  std::string failure_;        // what it did then, and where
  mutable std::mutex busyMutex_;
  std::optional<Busy> busy_;
  const ModuleWorker* busyDrawing_ = nullptr;  // the worker whose frames are awaited
  std::optional<PreviousBuild> previous_;

  std::shared_ptr<FramePictures> pictures_;
  Scenario playing_;  // as the module plays it, with the page's canvas
  std::vector<pluginsdk::sim::DrawList> frames_;
  std::size_t played_ = 0;
  std::vector<SettingInfo> settings_;
  std::map<std::size_t, std::shared_ptr<const std::string>> pngCache_;
  std::size_t pngCacheBytes_ = 0;
  std::size_t generation_ = 0;
  std::string status_;
  bool statusIsError_ = false;

  Watched scenarioFile_, moduleFile_;
  std::optional<Watched> configFile_, backgroundFile_;
  FileStamp configRead_;  // the saved settings' file as last read
  // The file the saved settings were first read from (or where they would be made): the only one
  // they are written to. A link or another file put at the path is read, never written.
  WriteTarget configTarget_;
};
