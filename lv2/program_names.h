#pragma once
// The instrument's own extension data (QUINTARELLO_LV2_PROGRAM_NAMES): the names of the
// programs of the set playing, which the program control port cannot carry, so that our
// renderer tells a program that holds no key zones as it does through the VST 2.4 module.
// Plain C, for a host in another library.

#include <lv2/core/lv2.h>
#include <stdint.h>

#include "lv2/uris.h"

extern "C" {

struct QuintarelloLv2ProgramNames {
  /// Copies program `program`'s name (0..128) into `text` (`size` places, zero-terminated, cut
  /// to fit); 0, with `text` untouched, for a program outside 0..128 or no room. Not while
  /// run() may run on another thread: a set may be swapped in there.
  int (*name)(LV2_Handle instance, int32_t program, char* text, uint32_t size);
};
}
