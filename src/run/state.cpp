/*
 * Holds the one run state and host settings that every subsystem shares.
 */
#include "run/state.h"

RunState run;
HostSettings host;
