#pragma once

// The code page moved to the platform root, where every folder can use it.
#include "platform/Cp437.h"
