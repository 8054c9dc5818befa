// The watched-player refresh: once per drawn frame, find the player whom the replay camera
// follows among the replay's cars and copy his name, team colour and statistics.

#include "overlay/DisplayState.h"
#include "overlay/StatText.h"
#include "plugin/Tallowick.h"

namespace {

void recordWatchedPlayer(const PriWrapper& watched, const ReplayServerWrapper& replay) {
  const std::uint8_t team = watched.GetTeamNum();
  if (team == 0 || team == 1) {
    // A replay whose team list lacks the watched player's team keeps the last colour.
    const ArrayWrapper<TeamWrapper> teams = replay.GetTeams();
    if (team < teams.Count()) {
      const TeamWrapper teamWrapper = teams.Get(team);
      if (!teamWrapper.IsNull()) teamColor = teamWrapper.GetFontColor();
    }
  }
  // Copied into the name's own buffer, which keeps its capacity from frame to frame.
  nameForCanvas = watched.GetPlayerName().ToString();
  boxText[kName].assign(nameForCanvas);
  writeStatText(watched.GetMatchScore(), boxText[kScore]);
  writeStatText(watched.GetMatchGoals(), boxText[kGoals]);
  writeStatText(watched.GetMatchAssists(), boxText[kAssists]);
  writeStatText(watched.GetMatchSaves(), boxText[kSaves]);
  writeStatText(watched.GetMatchShots(), boxText[kShots]);
}

}  // namespace

bool Tallowick::updateStats() {
  playerFound = false;

  const CameraWrapper camera = gameWrapper->GetCamera();
  if (camera.IsNull()) return false;
  const PriWrapper watched(camera.GetViewTarget().PRI);
  if (watched.IsNull()) return false;
  const ReplayServerWrapper replay = gameWrapper->GetGameEventAsReplay();
  if (replay.IsNull()) return false;

  // The watched player is recognised by name, byte for byte. Every car is examined; a second
  // car with the same name writes the same data again.
  const ArrayWrapper<CarWrapper> cars = replay.GetCars();
  for (std::int32_t i = 0; i < cars.Count(); ++i) {
    const CarWrapper car = cars.Get(i);
    if (car.IsNull()) continue;
    const PriWrapper carPlayer = car.GetPRI();
    if (carPlayer.IsNull()) continue;
    const std::string carPlayerName = carPlayer.GetPlayerName().ToString();
    if (watched.GetPlayerName().ToString() == carPlayerName && !watched.GetCar().IsNull()) {
      playerFound = true;
      recordWatchedPlayer(watched, replay);
    }
  }
  return true;
}
