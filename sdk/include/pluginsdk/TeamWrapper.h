/*
 * Gives access to a team's font colour through the team's address.
 */
#pragma once

#include "pluginsdk/ActorWrapper.h"
#include "pluginsdk/Export.h"
#include "pluginsdk/Types.h"

class PLUGINSDK_API TeamWrapper : public ActorWrapper {
 public:
  using ActorWrapper::ActorWrapper;

  LinearColor GetFontColor() const;
};
