# Helpers every package's CMakeLists.txt uses, so that a package states only its files and its
# dependencies. Sources whose names end in _windows.cpp build only for Windows, and those ending in
# _posix.cpp only for the host (their tests likewise: _windows_test.cpp, _posix_test.cpp); tests
# beside the code end in _test.cpp, and the portable ones among them build for Windows only when
# their call says so (cmake/windows_tests.cmake).

include(${CMAKE_CURRENT_LIST_DIR}/windows_tests.cmake)

# Build cost. On Windows every library and program reuses one precompiled header of the heavy,
# stable headers (the standard library, fmt, nlohmann-json and windows.h); every test reuses a
# second one that adds GoogleTest. The host builds use none: without windows.h to spare, loading
# those 125 to 155 MB headers cost most units 2 to 6 CPU-seconds more than parsing what they
# include, and saved the few heaviest about one. Each target then compiles its sources in unity
# batches, so that the templates they share are instantiated and instrumented once per batch
# instead of once per file. Batches of 16 took 4 to 7 % less processor time than batches of 8 in
# the host trees; the largest sanitized batch then takes about 1.6 GB and 100 s, against 1.1 GB
# and 50 s. The release tree keeps batches of 8 (CMakePresets.json): the linker takes every
# function of a batch that the program needs one of, and batches of 16 made Koravel.exe 8 KB
# larger for 1 % of that tree's build, whose precompiled header already spares the parsing.
if(WIN32)
  set(fenro_pch_default ON)
else()
  set(fenro_pch_default OFF)
endif()
option(FENRO_PCH "Reuse the shared precompiled headers" ${fenro_pch_default})
option(FENRO_UNITY "Compile each target's sources in unity batches" ON)
set(FENRO_UNITY_BATCH 16 CACHE STRING "Sources per unity batch")

set(fenro_pch_headers
  <algorithm> <any> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <cstdio>
  <cstdlib> <cstring> <deque> <expected> <filesystem> <fstream> <functional> <map> <memory>
  <mutex> <optional> <set> <shared_mutex> <span> <string> <string_view> <thread>
  <unordered_map> <utility> <variant> <vector>
  <fmt/format.h> <nlohmann/json.hpp>)
if(WIN32)
  list(APPEND fenro_pch_headers <windows.h>)
endif()
# The release tree builds the Windows tests against the shipped libraries; the tests' own code
# need not be shipped's size, and at -Og it compiles in about two thirds of the time of -Os. The
# test precompiled header is made the same way, since a header is only reused at its own level.
set(fenro_test_optimisation "$<$<CONFIG:MinSizeRel>:-Og>")
if(FENRO_PCH)
  add_library(fenro_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/pch/empty.cpp)
  target_link_libraries(fenro_pch PRIVATE fenro_base)
  target_precompile_headers(fenro_pch PRIVATE ${fenro_pch_headers})
  add_library(fenro_pch_test STATIC ${CMAKE_CURRENT_LIST_DIR}/pch/empty.cpp)
  target_link_libraries(fenro_pch_test PRIVATE fenro_base fenro_gtest_main)
  target_precompile_headers(fenro_pch_test PRIVATE ${fenro_pch_headers} <gmock/gmock.h> <gtest/gtest.h>)
  target_compile_options(fenro_pch_test PRIVATE ${fenro_test_optimisation})
endif()

# ThreadSanitizer is for concurrent code: its build makes only the tests marked CONCURRENT (the
# toolkit, main-thread dispatch, the loops and queues) and the libraries those tests link.
if(FENRO_SANITIZE STREQUAL "thread")
  set(FENRO_CONCURRENT_ONLY ON)
else()
  set(FENRO_CONCURRENT_ONLY OFF)
endif()

# fenro_build_cost(TARGET PCH): the shared precompiled header (where used) and unity batches for
# one target.
function(fenro_build_cost target pch)
  if(FENRO_PCH)
    target_precompile_headers(${target} REUSE_FROM ${pch})
  endif()
  if(FENRO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${FENRO_UNITY_BATCH})
  endif()
endfunction()

# Includes name headers by their path from the repository root ("framework/pkg/conc/queue.hpp"),
# but the root is on no target's include path. Each target publishes its own headers through a
# folder of links in the build tree, and a target sees only what it and the targets it links
# publish: an include whose target is not declared fails to build. A library publishes its
# folder, or only the headers it lists when several libraries share one folder.
# fenro_publish_headers(TARGET SCOPE [headers...])
function(fenro_publish_headers target scope)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  if(ARGN)
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(header IN LISTS ARGN)
      get_filename_component(source ${header} ABSOLUTE)
      get_filename_component(name ${header} NAME)
      file(CREATE_LINK ${source} ${root}/${folder}/${name} SYMBOLIC)
    endforeach()
  else()
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()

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

# fenro_library(NAME SOURCES files... [HEADERS files...] [DEPS targets...])
# A header-only package gives no SOURCES and becomes an interface library. HEADERS limits what
# the library publishes to those files (for a folder that holds several libraries).
function(fenro_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS;DEPS" ${ARGN})
  fenro_split_sources(sources ${ARG_SOURCES})
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC fenro_base ${ARG_DEPS})
    fenro_publish_headers(${name} PUBLIC ${ARG_HEADERS})
    fenro_build_cost(${name} fenro_pch)
    if(FENRO_CONCURRENT_ONLY)
      set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE fenro_base ${ARG_DEPS})
    fenro_publish_headers(${name} INTERFACE ${ARG_HEADERS})
  endif()
endfunction()

# fenro_test(NAME SOURCES files... [DEPS targets...] [PROPERTIES ctest properties...] [CONCURRENT]
#            [WINDOWS_TOO files...] [WINDOWS_ONLY])
# One GoogleTest binary per package. On the host it runs as a few GoogleTest shards, each a ctest
# entry of its own (fenro_add_test_shards); under Wine the binary is one entry that runs all its
# cases: a Wine process costs about half a CPU-second to start, which for one process per case was
# most of the Windows test phase. GoogleTest names each failing case in the output either way.
# PROPERTIES adds ctest properties to every entry (a TIMEOUT there is each shard's), e.g.
# RESOURCE_LOCK for tests that change machine-wide state. CONCURRENT marks tests of concurrent
# code, which the ThreadSanitizer build runs too. The portable tests build for Windows only when
# WINDOWS_TOO names them or the program is WINDOWS_ONLY (cmake/windows_tests.cmake).
function(fenro_test name)
  cmake_parse_arguments(ARG "CONCURRENT;WINDOWS_ONLY" "" "SOURCES;DEPS;PROPERTIES;WINDOWS_TOO" ${ARGN})
  fenro_windows_test_sources(windows_sources ${name} "${ARG_WINDOWS_ONLY}"
                             SOURCES ${ARG_SOURCES} WINDOWS_TOO ${ARG_WINDOWS_TOO})
  if(FENRO_CONCURRENT_ONLY AND NOT ARG_CONCURRENT)
    return()
  endif()
  if(WIN32)
    set(sources ${windows_sources})
  elseif(NOT ARG_WINDOWS_ONLY)
    fenro_split_sources(sources ${ARG_SOURCES})
  else()
    set(sources)
  endif()
  if(NOT sources)
    return()
  endif()
  # Test binaries carry the product's manifest too, so they run as the product does (DPI
  # awareness, common controls 6, Windows 10 compatibility).
  if(WIN32)
    list(APPEND sources ${FENRO_RESOURCE_FILE})
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE fenro_base fenro_gtest_main ${ARG_DEPS})
  # Tests may use the harness; harness_check_boundary (cmake/harness.cmake) tells them apart.
  set_target_properties(${name} PROPERTIES FENRO_TEST ON)
  # A test sees its own folder whole, its shared fixtures included.
  fenro_publish_headers(${name} PRIVATE)
  target_compile_options(${name} PRIVATE ${fenro_test_optimisation})
  fenro_build_cost(${name} fenro_pch_test)
  if(WIN32)
    # A --gtest_ option tells scripts/wine-run that this is a GoogleTest run, which it watches.
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    # Death tests start a fresh copy of the test binary instead of forking a threaded process.
    set_tests_properties(${name} PROPERTIES
      TIMEOUT 600 ENVIRONMENT "GTEST_DEATH_TEST_STYLE=threadsafe" ${ARG_PROPERTIES})
  else()
    fenro_add_test_shards(${name} SOURCES ${sources} PROPERTIES ${ARG_PROPERTIES})
  endif()
endfunction()

# A sanitized program's start and exit (the leak check included) cost more than most of its cases:
# one process per case made the host test phases mostly starts. So each host test program runs as
# shards of about FENRO_TEST_SHARD_CASES cases, counted from its sources, enough entries for ctest
# to keep every processor busy while the longest program is split.
set(FENRO_TEST_SHARD_CASES 24 CACHE STRING "Test cases per GoogleTest shard on the host")
set(FENRO_TEST_MAX_SHARDS 6 CACHE STRING "Most GoogleTest shards of one host test program")

# fenro_add_test_shards(NAME SOURCES files... PROPERTIES ctest properties...): the ctest entries
# NAME.shard0, NAME.shard1, ... of test program NAME.
function(fenro_add_test_shards name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PROPERTIES" ${ARGN})
  set(cases 0)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(path ${source} ABSOLUTE)
    file(STRINGS ${path} found REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
    list(LENGTH found count)
    math(EXPR cases "${cases} + ${count}")
  endforeach()
  math(EXPR shards "(${cases} + ${FENRO_TEST_SHARD_CASES} - 1) / ${FENRO_TEST_SHARD_CASES}")
  if(shards LESS 1)
    set(shards 1)
  elseif(shards GREATER FENRO_TEST_MAX_SHARDS)
    set(shards ${FENRO_TEST_MAX_SHARDS})
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${name}.shard${index} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name}.shard${index} PROPERTIES
      TIMEOUT 300
      ENVIRONMENT "GTEST_DEATH_TEST_STYLE=threadsafe;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}"
      ${ARG_PROPERTIES})
  endforeach()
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
  fenro_publish_headers(${name} PRIVATE)
  fenro_build_cost(${name} fenro_pch)
  if(FENRO_CONCURRENT_ONLY)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  if(WIN32 AND ARG_GUI)
    target_link_options(${name} PRIVATE -mwindows)
  endif()
endfunction()
