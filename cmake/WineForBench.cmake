# Native tests that run the shipped win32 modules through the bench's gauge host under Wine.
# They find the win32 build (modules and gauge-host.exe) beside the native one, and share one
# Wine prefix with the win32 tests, made once (tools/wine-prefix) by the fixture bench_wine_prefix.
set(GAUGE_WIN32_BUILD_DIR ${CMAKE_SOURCE_DIR}/build/win32)
set(GAUGE_BENCH_WINE_ENVIRONMENT
  WINEPREFIX=${GAUGE_WIN32_BUILD_DIR}/wineprefix WINEARCH=win32 WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
  GAUGE_HOST_EXE=${GAUGE_WIN32_BUILD_DIR}/bin/gauge-host.exe)
get_property(bench_wine_prefix_defined GLOBAL PROPERTY GAUGE_BENCH_WINE_PREFIX_DEFINED)
if(NOT bench_wine_prefix_defined)
  set_property(GLOBAL PROPERTY GAUGE_BENCH_WINE_PREFIX_DEFINED TRUE)
  add_test(NAME bench_wine_prefix COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-prefix ${GAUGE_WIN32_BUILD_DIR}/wineprefix)
  set_tests_properties(bench_wine_prefix PROPERTIES FIXTURES_SETUP bench_wine_prefix TIMEOUT 300)
endif()

# use_wine_for_bench(TEST): the test program TEST (made by add_gauge_test) gets the Wine
# environment, and its cases wait for the prefix.
function(use_wine_for_bench test)
  set_property(TARGET ${test} APPEND PROPERTY GAUGE_TEST_ENVIRONMENT ${GAUGE_BENCH_WINE_ENVIRONMENT})
  set_property(TARGET ${test} APPEND PROPERTY GAUGE_TEST_FIXTURES bench_wine_prefix)
endfunction()
