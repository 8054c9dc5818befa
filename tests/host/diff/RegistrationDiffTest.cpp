// What two builds registered, compared: each kind of difference in one line, and none for the
// same registration.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/diff/RegistrationDiff.h"

namespace {

using pluginsdk::sim::Setting;

// The second setting is a copy of the first, so it shares the description, the range flags and the
// saved flag, and differs in name, default and maximum. The minimum is never assigned; the cases
// below see it as 0.
std::deque<Setting> settings() {
  Setting show;
  show.name = "tlwShowStats";
  show.defaultValue = "1";
  show.description = "Show stats";
  show.hasMin = show.hasMax = true;
  show.max = 1;
  show.saveToConfig = true;
  Setting x = show;
  x.name = "tlwPosX";
  x.defaultValue = "2";
  x.max = 100;
  return {show, x};
}

// `displayName` is left unset, which is why the export record case expects "(none)" for OLD.
ModuleRecord record() {
  ModuleRecord record;
  record.apiVersion = 2;
  record.className = "Tallowick";
  record.version = "1.0";
  return record;
}

// Settings are paired by name and not by position: taking the first one out moves "tlwPosX" to
// index 0, yet the one expected line is about "tlwShowStats".
TEST(RegistrationDiff, EachDifferenceIsOneLine) {
  const struct {
    const char* name;
    // Edits the NEW side in place: its settings, its export record and its count of draw
    // callbacks.
    std::function<void(std::deque<Setting>&, ModuleRecord&, std::size_t&)> change;
    // The whole list is compared, so order and number of lines count. The searchable line comes
    // before the saved one although that case assigns them the other way round.
    std::vector<std::string> said;
  } cases[] = {
      {"the same", [](auto&, auto&, auto&) {}, {}},
      {"a default",
       [](auto& s, auto&, auto&) { s[1].defaultValue = "5"; },
       {"setting \"tlwPosX\": default \"2\" in OLD, \"5\" in NEW"}},
      {"a range",
       [](auto& s, auto&, auto&) { s[1].hasMin = false, s[1].max = 50; },
       {"setting \"tlwPosX\": range 0 to 100 in OLD, none to 50 in NEW"}},
      {"saved and searchable",
       [](auto& s, auto&, auto&) { s[0].saveToConfig = false, s[0].searchable = true; },
       {"setting \"tlwShowStats\": searchable no in OLD, yes in NEW",
        "setting \"tlwShowStats\": saved yes in OLD, no in NEW"}},
      {"a setting removed",
       [](auto& s, auto&, auto&) { s.pop_front(); },
       {"setting \"tlwShowStats\" only in OLD: default \"1\", range 0 to 1, searchable no, saved "
        "yes, description \"Show stats\""}},
      {"a setting added",
       [](auto& s, auto&, auto&) {
         // Apart from name and default nothing is set, so this case also shows how the unset
         // fields are worded: "none to none" for the range, "no" for both flags and an empty
         // description.
         Setting hue;
         hue.name = "tlwHue";
         hue.defaultValue = "0";
         s.push_back(hue);
       },
       {"setting \"tlwHue\" only in NEW: default \"0\", range none to none, searchable no, saved "
        "no, description \"\""}},
      {"the export record",
       [](auto&, auto& r, auto&) { r.version = "1.1", r.displayName = "Tallo Wick"; },
       {"export record displayName (none) in OLD, \"Tallo Wick\" in NEW",
        "export record version \"1.0\" in OLD, \"1.1\" in NEW"}},
      {"draw callbacks",
       [](auto&, auto&, auto& callbacks) { callbacks = 2; },
       {"draw callbacks registered: 1 in OLD, 2 in NEW"}},
  };
  // The OLD side is built once and stays constant for all the cases.
  const std::deque<Setting> oldSettings = settings();
  const ModuleRecord oldRecord = record();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The NEW side is built afresh in each round, so one case's change cannot reach the next.
    // Before the change it equals OLD, including the one callback, so whatever is reported comes
    // from that change.
    std::deque<Setting> newSettings = settings();
    ModuleRecord newRecord = record();
    std::size_t callbacks = 1;
    c.change(newSettings, newRecord, callbacks);
    EXPECT_EQ(
        registrationDifferences({oldRecord, oldSettings, 1}, {newRecord, newSettings, callbacks}),
        c.said);
  }
}

}  // namespace
