// Must not compile: the LV2 plug-in wraps the host-neutral instrument, not the VST 2.4 one.
#include "plugin/sampler_effect.h"
