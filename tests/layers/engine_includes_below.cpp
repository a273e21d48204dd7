// Must compile: the engine sees its own layer and those below.
#include "base/constants.h"
#include "engine/sound_engine.h"
#include "samples/sample_library.h"
