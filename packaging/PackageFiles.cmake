# Run by CPack on the staged files before it packs them: what Debian wants of a package's files
# and what makes two builds alike whatever the builder's umask. Manual pages and changelogs
# compressed without a name or time in the header; static libraries without debug information,
# and they and the programs without .comment and .note sections, with deterministic members; no file or folder writable by others.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path IN LISTS staged)
  if(IS_SYMLINK "${path}")
    continue()
  elseif(IS_DIRECTORY "${path}")
    file(CHMOD "${path}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
      WORLD_READ WORLD_EXECUTE)
  elseif(path MATCHES "/share/man/man[1-9]/[^/]+\\.[1-9]$" OR path MATCHES "/share/doc/[^/]+/changelog$")
    execute_process(COMMAND gzip -9nf "${path}" COMMAND_ERROR_IS_FATAL ANY)
  elseif(path MATCHES "\\.a$")
    execute_process(COMMAND strip --strip-debug --remove-section=.comment --remove-section=.note
      --enable-deterministic-archives "${path}" COMMAND_ERROR_IS_FATAL ANY)
  else()
    # Programs (stripped by CPack already) without the compiler's .comment.
    file(READ "${path}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${path}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endif()
endforeach()
# Files: read by all, executable where they were, written by the owner only.
file(GLOB_RECURSE files "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path IN LISTS files)
  if(IS_SYMLINK "${path}" OR IS_DIRECTORY "${path}")
    continue()
  endif()
  execute_process(COMMAND chmod u=rwX,go=rX "${path}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
