// Moved to console/Console.h (the line reading) and app/Commands.h (the commands); this path is
// kept for demos written against it and will go in a later major version (see CHANGELOG.md).
#pragma once
#include "app/Commands.h"
#include "console/Console.h"
