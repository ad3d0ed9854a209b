# Run at every build (cmake -P): writes OUTPUT, a header naming the git commit the program is built
# from (with "-dirty" when the work tree differs from it), or nothing when SOURCE_DIR is not a git
# checkout of its own (a source tarball). The file is rewritten only when its text changes, so a
# build without a new commit recompiles nothing.
#   cmake -DSOURCE_DIR=<tree> -DOUTPUT=<header> -P BuildId.cmake
set(commit "")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  file(REAL_PATH "${SOURCE_DIR}" source_real)
  if(NOT failed AND top)
    file(REAL_PATH "${top}" top_real)
  endif()
  # Only the tree's own repository counts, not one that happens to hold an unpacked tarball.
  if(NOT failed AND top_real STREQUAL source_real)
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} describe --always --dirty --abbrev=12 --exclude=*
                    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
set(text "// Written by the build: the git commit built from, empty outside a git checkout.\n"
         "#pragma once\n"
         "#define TALLIVO_COMMIT \"${commit}\"\n")
string(CONCAT text ${text})
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
