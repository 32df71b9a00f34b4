// Moved to console/ConsoleHost.h; this path is kept for demos written against it and will go in a later
// major version (see CHANGELOG.md).
#pragma once
#include "console/ConsoleHost.h"
