# Compiles through ccache where it is installed. Paths under the source tree are hashed relative
# to it, and the folder a compiler runs in is left out of the hash (ccache hashes it for builds
# with debug information, and it differs in every clone), so that a second clone or worktree of
# the project reuses the first one's objects; the sloppiness lets it cache the files compiled with
# the tests' precompiled header.
find_program(GAUGE_CCACHE ccache)
if(GAUGE_CCACHE)
  foreach(lang C CXX)
    if(NOT CMAKE_${lang}_COMPILER_LAUNCHER)
      set(CMAKE_${lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
          CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros ${GAUGE_CCACHE})
    endif()
  endforeach()
endif()
