# Checks what a built program loads, as ldd lists it: cmake -DPROGRAM=path -DPATTERN=regex
# -DEXPECT=absent|present -P CheckLinkedLibraries.cmake. Fails when ldd fails or lists nothing
# (the check would then prove nothing).
execute_process(COMMAND ldd ${PROGRAM} OUTPUT_VARIABLE listed RESULT_VARIABLE failed)
if(failed OR NOT listed MATCHES "libc\\.so")
  message(FATAL_ERROR "ldd could not list the libraries of ${PROGRAM}:\n${listed}")
endif()
string(REGEX MATCHALL "[^\n]*(${PATTERN})[^\n]*" found "${listed}")
if(EXPECT STREQUAL "absent" AND found)
  message(FATAL_ERROR "${PROGRAM} loads ${found}")
elseif(EXPECT STREQUAL "present" AND NOT found)
  message(FATAL_ERROR "${PROGRAM} loads nothing that matches ${PATTERN}:\n${listed}")
endif()
message(STATUS "${PROGRAM}: ${PATTERN} ${EXPECT}")
