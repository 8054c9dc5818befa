/*
 * Reads one player's name, team and match figures through an address, with GetCar leading back to
 * his car.
 */
#pragma once

#include <cstdint>

#include "pluginsdk/ActorWrapper.h"
#include "pluginsdk/Export.h"
#include "pluginsdk/UnrealStringWrapper.h"

/* Only declared, because CarWrapper.h includes this header; GetCar may name an incomplete return
   type, but its callers need CarWrapper.h. */
class CarWrapper;

class PLUGINSDK_API PlayerReplicationInfoWrapper : public ActorWrapper {
 public:
  using ActorWrapper::ActorWrapper;

  UnrealStringWrapper GetPlayerName() const;
  std::uint8_t GetTeamNum() const;
};

class PLUGINSDK_API PriWrapper : public PlayerReplicationInfoWrapper {
 public:
  explicit PriWrapper(std::uint64_t address) : PlayerReplicationInfoWrapper(address) {}

  std::int32_t GetMatchScore() const;
  std::int32_t GetMatchGoals() const;
  std::int32_t GetMatchAssists() const;
  std::int32_t GetMatchSaves() const;
  std::int32_t GetMatchShots() const;
  CarWrapper GetCar() const;
};
