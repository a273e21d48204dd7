// Must not compile: programs/ and engine/ lie beside each other.
#include "engine/sound_engine.h"
