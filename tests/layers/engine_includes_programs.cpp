// Must not compile: the engine takes the key map, not the programs it is built from.
#include "programs/program_bank.h"
