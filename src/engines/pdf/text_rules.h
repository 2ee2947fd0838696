#pragma once
// The option text rules moved to core/ so every tool measures texts alike.
#include "core/text_rules.h"
