// Must not compile: the engine knows nothing of the plug-in interface.
#include "vst/aeffect.h"
