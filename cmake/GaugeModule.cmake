# add_gauge_module(NAME SUFFIX SOURCES... [LIBS lib...] [IMAGE_BASE address] [RC file] [DEF file])
# SUFFIX is the win32 file name extension; natively every module is a .so. IMAGE_BASE is the
# win32 module's preferred base (it loads at any other, by its base relocations); without it the
# linker derives one from the output path.
# Builds one gauge module from the frame and the gauge's own sources, with its NAME.rc as the
# single source of its resources and NAME.def as its export list on win32 (or the RC and DEF
# files named, which test modules built alike share).
set(GAUGE_FRAME_DIR ${CMAKE_CURRENT_LIST_DIR}/../frame)
set(GAUGE_LINKER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/gauge_module.ld)
set(GAUGE_SET_DIRECTORIES ${CMAKE_CURRENT_LIST_DIR}/set_data_directories.py)
if(WIN32)
  find_program(GAUGE_PYTHON NAMES python3 REQUIRED)
endif()

function(add_gauge_module name suffix)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "IMAGE_BASE;RC;DEF" "SOURCES;LIBS")
  set(rc ${CMAKE_CURRENT_SOURCE_DIR}/${name}.rc)
  set(def ${CMAKE_CURRENT_SOURCE_DIR}/${name}.def)
  if(arg_RC)
    set(rc ${arg_RC})
  endif()
  if(arg_DEF)
    set(def ${arg_DEF})
  endif()
  file(GLOB art CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/art/*.bmp)
  if(NOT WIN32)
    set(suffix .so)
  endif()
  add_library(${name} SHARED ${arg_SOURCES} ${GAUGE_FRAME_DIR}/module_routines.cpp ${GAUGE_FRAME_DIR}/import_table.cpp)
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ${suffix} OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${GAUGE_MODULE_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${GAUGE_MODULE_DIR})
  # Includes are written from the repository's root, as everywhere in the tree.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE
    -O2 -Wall -Wextra -Werror -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -fno-stack-protector -fno-threadsafe-statics)
  # GCC folds identical functions at compile time unless told not to; clang does not fold them.
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-ipa-icf>)
  if(WIN32)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${art};${GAUGE_FRAME_DIR}/version_record.rc")
    target_sources(${name} PRIVATE ${GAUGE_FRAME_DIR}/entry.cpp ${rc})
    # The original Pentium with x87 floating point only (no cmov, fcmov, fcomi, MMX or SSE), which every
    # machine of the host's day runs; no C runtime, the entry routine is the frame's own.
    target_compile_options(${name} PRIVATE -march=pentium -mfpmath=387 -mno-sse -mno-mmx)
    # Four sections (code, writable data, resources, relocations) by the module's own linker
    # script; the export, import and resource directories are then set from the link map, and
    # the checksum of the finished file written.
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
    target_link_options(${name} PRIVATE
      -nostdlib -s -Wl,-e,_module_entry@12 -Wl,--dynamicbase -Wl,--disable-auto-import
      -Wl,--no-insert-timestamp -Wl,-T,${GAUGE_LINKER_SCRIPT} -Wl,-Map,${map}
      ${def})
    if(arg_IMAGE_BASE)
      target_link_options(${name} PRIVATE -Wl,--image-base,${arg_IMAGE_BASE})
    endif()
    set_target_properties(${name} PROPERTIES
      LINK_DEPENDS "${def};${GAUGE_LINKER_SCRIPT};${GAUGE_SET_DIRECTORIES}")
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${GAUGE_PYTHON} ${GAUGE_SET_DIRECTORIES} $<TARGET_FILE:${name}> ${map}
      VERBATIM)
    target_link_libraries(${name} PRIVATE ${arg_LIBS})
  else()
    # The same .rc compiled to a .res file and carried in an unloaded ELF section.
    find_program(GAUGE_WINDRES NAMES i686-w64-mingw32-windres windres REQUIRED)
    set(res ${CMAKE_CURRENT_BINARY_DIR}/${name}.res)
    add_custom_command(OUTPUT ${res}
      COMMAND ${GAUGE_WINDRES} -O res -i ${rc} -o ${res}
      DEPENDS ${rc} ${art} ${GAUGE_FRAME_DIR}/version_record.rc
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      COMMENT "Compiling ${name}.rc into ${name}.res")
    set_source_files_properties(${GAUGE_FRAME_DIR}/resources.S PROPERTIES
      COMPILE_DEFINITIONS "GAUGE_RESOURCE_FILE=\"${res}\"" OBJECT_DEPENDS ${res})
    target_sources(${name} PRIVATE ${GAUGE_FRAME_DIR}/resources.S)
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden)
    target_link_options(${name} PRIVATE -Wl,--version-script=${GAUGE_FRAME_DIR}/exports.map)
    # Every symbol resolved at link time; not under clang's sanitizers, whose runtimes clang
    # links only into the program that loads the module.
    if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize="))
      target_link_options(${name} PRIVATE -Wl,-z,defs)
    endif()
    set_target_properties(${name} PROPERTIES LINK_DEPENDS ${GAUGE_FRAME_DIR}/exports.map)
  endif()
endfunction()
