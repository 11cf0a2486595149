#include "e2e/rig/ProgramRig.h"
