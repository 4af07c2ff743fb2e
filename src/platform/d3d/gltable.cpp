#include "platform/d3d/gltable.h"

namespace plat::d3d {

GlTable gl;

}  // namespace plat::d3d
