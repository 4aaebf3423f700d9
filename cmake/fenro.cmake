# Helpers every package's CMakeLists.txt uses, so that a package states only its files and its
# dependencies. Sources whose names end in _windows.cpp build only for Windows, and those ending in
# _posix.cpp only for the host (their tests likewise: _windows_test.cpp, _posix_test.cpp); tests
# beside the code end in _test.cpp.

include(GoogleTest)

function(fenro_split_sources out)
  set(kept)
  foreach(source IN LISTS ARGN)
    if(source MATCHES "_windows(_test)?\\.cpp$" AND NOT WIN32)
      continue()
    endif()
    if(source MATCHES "_posix(_test)?\\.cpp$" AND WIN32)
      continue()
    endif()
    list(APPEND kept ${source})
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# fenro_library(NAME SOURCES files... [DEPS targets...])
# A header-only package gives no SOURCES and becomes an interface library.
function(fenro_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  fenro_split_sources(sources ${ARG_SOURCES})
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC fenro_base ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE fenro_base ${ARG_DEPS})
  endif()
endfunction()

# fenro_test(NAME SOURCES files... [DEPS targets...] [PROPERTIES ctest properties...])
# One GoogleTest binary per package; every test case is its own ctest entry. Under Wine the cases
# are listed when ctest runs, not at build time, so building never needs Wine. PROPERTIES adds
# ctest properties to every case, e.g. RESOURCE_LOCK for tests that change machine-wide state.
function(fenro_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  fenro_split_sources(sources ${ARG_SOURCES})
  # Test binaries carry the product's manifest too, so they run as the product does (DPI
  # awareness, common controls 6, Windows 10 compatibility).
  if(WIN32)
    list(APPEND sources ${FENRO_RESOURCE_FILE})
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE fenro_base fenro_gtest_main ${ARG_DEPS})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    # Death tests start a fresh copy of the test binary instead of forking a threaded process.
    PROPERTIES TIMEOUT 120 ENVIRONMENT "GTEST_DEATH_TEST_STYLE=threadsafe" ${ARG_PROPERTIES})
endfunction()

# fenro_executable(NAME SOURCES files... [DEPS targets...] [GUI])
# Windows executables carry the application manifest and the version resource.
function(fenro_executable name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;DEPS" ${ARGN})
  fenro_split_sources(sources ${ARG_SOURCES})
  if(WIN32)
    list(APPEND sources ${FENRO_RESOURCE_FILE})
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE fenro_base ${ARG_DEPS})
  if(WIN32 AND ARG_GUI)
    target_link_options(${name} PRIVATE -mwindows)
  endif()
endfunction()
