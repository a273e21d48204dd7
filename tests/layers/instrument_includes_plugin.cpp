// Must not compile: the host-neutral instrument lies below every plug-in format.
#include "plugin/sampler_effect.h"
