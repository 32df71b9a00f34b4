# Writes OUT, a header naming the commit the build was made from (with "-modified" when the tree
# had changes), or "unknown" outside a git checkout; rewritten only when that changes, so that
# a build without a new commit recompiles nothing.
execute_process(COMMAND git -C "${SOURCE}" rev-parse --short=12 HEAD OUTPUT_VARIABLE commit
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
if(failed OR commit STREQUAL "")
  set(commit "unknown")
else()
  execute_process(COMMAND git -C "${SOURCE}" diff --quiet HEAD -- RESULT_VARIABLE changed ERROR_QUIET)
  if(changed)
    set(commit "${commit}-modified")
  endif()
endif()
file(WRITE "${OUT}.new" "// Made by cmake/Commit.cmake at build time.\n#pragma once\n#define QUARN_COMMIT \"${commit}\"\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
