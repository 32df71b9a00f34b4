# Run by CPack on each .deb it made: the members of the ar archive carry the mode of the files
# CPack packed them from, which the builder's umask decides; dpkg-deb writes 0644 always, and so
# does this, so that two builds under different umasks are byte for byte the same.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  file(SIZE "${deb}" size)
  set(at 8)  # "!<arch>\n"
  while(at LESS size)
    # A member's header: name 16, time 12, owner 6, group 6, mode 8, size 10, "`\n".
    file(READ "${deb}" header OFFSET ${at} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 length)
    string(STRIP "${length}" length)
    math(EXPR mode_at "${at} + 40")
    execute_process(COMMAND sh -c "printf '100644  ' | dd of=\"$0\" bs=1 seek=$1 conv=notrunc status=none"
      "${deb}" ${mode_at} COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR at "${at} + 60 + ${length} + ${length} % 2")
  endwhile()
endforeach()
