# Writes OUT, the source of app_version(): VERSION, followed by the short
# commit in brackets when SRC is a git checkout. Run at every build; the file
# is rewritten only when its text changes, so an unchanged version compiles
# nothing.
execute_process(COMMAND git -C "${SRC}" rev-parse --short HEAD
                OUTPUT_VARIABLE commit RESULT_VARIABLE status
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(status EQUAL 0 AND commit MATCHES "^[0-9a-f]+$")
  set(text "${VERSION} (${commit})")
else()
  set(text "${VERSION}")
endif()
set(content "// Written by tools/version.cmake at build time.\n#include \"resources/version.h\"\n\nconst char* app_version() { return \"${text}\"; }\n")
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUT}" "${content}")
endif()
