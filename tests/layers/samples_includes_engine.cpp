// Must not compile: samples/ lies below the engine.
#include "engine/sound_engine.h"
