/*
 * Types a car's address so that a caller can step from the car to its player through GetPRI.
 */
#pragma once

#include "pluginsdk/ActorWrapper.h"
#include "pluginsdk/Export.h"
#include "pluginsdk/PlayerWrappers.h"

class PLUGINSDK_API VehicleWrapper : public ActorWrapper {
 public:
  using ActorWrapper::ActorWrapper;

  PriWrapper GetPRI() const;
};

class PLUGINSDK_API CarWrapper : public VehicleWrapper {
 public:
  using VehicleWrapper::VehicleWrapper;
};
