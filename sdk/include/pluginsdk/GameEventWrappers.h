/*
 * Layers typed views over one event address: cars come from the base, teams from the next level,
 * and the replay wrapper inherits both without adding state.
 */
#pragma once

#include "pluginsdk/ActorWrapper.h"
#include "pluginsdk/ArrayWrapper.h"
#include "pluginsdk/CarWrapper.h"
#include "pluginsdk/Export.h"
#include "pluginsdk/TeamWrapper.h"

class PLUGINSDK_API GameEventWrapper : public ActorWrapper {
 public:
  using ActorWrapper::ActorWrapper;

  ArrayWrapper<CarWrapper> GetCars() const;
};

class PLUGINSDK_API TeamGameEventWrapper : public GameEventWrapper {
 public:
  using GameEventWrapper::GameEventWrapper;

  /* Indexed by team number in recordWatchedPlayer, which checks Count() first. */
  ArrayWrapper<TeamWrapper> GetTeams() const;
};

class PLUGINSDK_API ReplayServerWrapper : public TeamGameEventWrapper {
 public:
  using TeamGameEventWrapper::TeamGameEventWrapper;
};
