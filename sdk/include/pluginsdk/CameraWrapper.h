#pragma once

#include <cstddef>
#include <cstdint>

#include "pluginsdk/ActorWrapper.h"
#include "pluginsdk/Export.h"

// What the camera looks at. Only PRI, the followed player's address (0: nobody), is filled in.
struct ViewTarget {
  std::uint8_t reserved[48] = {};  // the view's pose, which the stand-in does not model
  std::uint64_t PRI = 0;
};
static_assert(offsetof(ViewTarget, PRI) == 48, "the followed player's address sits at byte 48");

class PLUGINSDK_API BaseCameraWrapper : public ActorWrapper {
 public:
  using ActorWrapper::ActorWrapper;

  ViewTarget GetViewTarget() const;
};

class PLUGINSDK_API CameraWrapper : public BaseCameraWrapper {
 public:
  using BaseCameraWrapper::BaseCameraWrapper;
};
