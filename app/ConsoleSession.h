// Moved to console/ConsoleSession.h; this path is kept for demos written against it and will go in a later
// major version (see CHANGELOG.md).
#pragma once
#include "console/ConsoleSession.h"
