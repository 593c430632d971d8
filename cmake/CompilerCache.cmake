# Compiles through ccache where it is installed. Paths under the source tree are hashed relative
# to it, so that a second clone or worktree of the project reuses the first one's objects; the
# sloppiness lets it cache the files compiled with the tests' precompiled header.
find_program(GAUGE_CCACHE ccache)
if(GAUGE_CCACHE)
  foreach(lang C CXX)
    if(NOT CMAKE_${lang}_COMPILER_LAUNCHER)
      set(CMAKE_${lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
          CCACHE_SLOPPINESS=pch_defines,time_macros ${GAUGE_CCACHE})
    endif()
  endforeach()
endif()
