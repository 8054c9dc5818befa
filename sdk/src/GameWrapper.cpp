/*
 * Gives a plug-in its view of the game: draw callbacks are appended to the game's list, and the
 * camera and replay are handed out as addresses, 0 without a game.
 */
#include "pluginsdk/GameWrapper.h"

#include <utility>

#include "pluginsdk/sim/Game.h"

void GameWrapper::RegisterDrawable(std::function<void(CanvasWrapper)> callback) {
  if (game_ != nullptr && callback) game_->drawables.push_back(std::move(callback));
}

bool GameWrapper::IsInReplay() const {
  return game_ != nullptr && game_->inReplay;
}

CameraWrapper GameWrapper::GetCamera() const {
  return CameraWrapper(game_ == nullptr ? 0 : pluginsdk::sim::addressOf(game_->camera));
}

ReplayServerWrapper GameWrapper::GetGameEventAsReplay() const {
  return ReplayServerWrapper(game_ == nullptr ? 0 : pluginsdk::sim::addressOf(game_->replay));
}
