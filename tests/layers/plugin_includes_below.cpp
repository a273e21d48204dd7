// Must compile: the plug-in sees every layer below it.
#include "base/constants.h"
#include "engine/sound_engine.h"
#include "instrument/instrument.h"
#include "platform/module_path.h"
#include "plugin/sampler_effect.h"
#include "programs/program_bank.h"
#include "samples/sample.h"
#include "vst/aeffect.h"
