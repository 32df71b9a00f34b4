// Moved to config/RunOptions.h; this path is kept for demos written against it and will go in a later
// major version (see CHANGELOG.md).
#pragma once
#include "config/RunOptions.h"
