# Which tests the Windows build makes. A portable test (a *_test.cpp that is neither a
# *_windows_test.cpp nor a *_posix_test.cpp) runs on the host, under the sanitizers; building it
# again with MinGW and running it under Wine checks nothing more unless its code behaves
# differently there. So the Windows build takes, besides the *_windows_test.cpp files:
#   - the portable tests that their call names in WINDOWS_TOO (paths, wide strings, the file
#     system, the Windows half of a package reached through its portable interface), and
#   - the programs marked WINDOWS_ONLY: the smoke program of a handful of portable tests that show
#     the toolchain, its standard library and runtime work under Wine.
# A program left with no test source on Windows is not built there.
#
# A portable test that names _WIN32 branches for Windows: unless a Windows program builds it, that
# branch is never compiled, so fenro_check_windows_tests() stops the configure step.

# fenro_windows_test_sources(OUT NAME WINDOWS_ONLY SOURCES... WINDOWS_TOO files...): the sources
# of test program NAME that the Windows build compiles; notes its portable tests for the check.
function(fenro_windows_test_sources out name windows_only)
  cmake_parse_arguments(ARG "" "" "SOURCES;WINDOWS_TOO" ${ARGN})
  foreach(source IN LISTS ARG_WINDOWS_TOO)
    if(NOT source IN_LIST ARG_SOURCES)
      message(FATAL_ERROR "${name}: WINDOWS_TOO names ${source}, which is not among its SOURCES")
    endif()
    if(NOT source MATCHES "_test\\.cpp$" OR source MATCHES "_(windows|posix)_test\\.cpp$")
      message(FATAL_ERROR "${name}: WINDOWS_TOO is for portable tests; ${source} is not one "
                          "(a *_windows_test.cpp builds only for Windows, a *_posix_test.cpp never)")
    endif()
  endforeach()
  set(kept)
  set(tests 0)
  foreach(source IN LISTS ARG_SOURCES)
    if(source MATCHES "_posix(_test)?\\.cpp$")
      continue()
    endif()
    if(source MATCHES "_test\\.cpp$" AND NOT source MATCHES "_windows_test\\.cpp$")
      get_filename_component(path ${source} ABSOLUTE)
      if(windows_only OR source IN_LIST ARG_WINDOWS_TOO)
        set_property(GLOBAL APPEND PROPERTY fenro_portable_tests_on_windows ${path})
      else()
        set_property(GLOBAL APPEND PROPERTY fenro_portable_tests_on_host ${path})
        continue()
      endif()
    endif()
    if(source MATCHES "_test\\.cpp$")
      math(EXPR tests "${tests} + 1")
    endif()
    list(APPEND kept ${source})
  endforeach()
  if(tests EQUAL 0)
    set(kept)
  endif()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# Stops the configure step when a portable test with a Windows branch is built by no Windows program.
function(fenro_check_windows_tests)
  get_property(host GLOBAL PROPERTY fenro_portable_tests_on_host)
  get_property(windows GLOBAL PROPERTY fenro_portable_tests_on_windows)
  list(REMOVE_DUPLICATES host)
  set(unbuilt)
  foreach(path IN LISTS host)
    if(path IN_LIST windows)
      continue()
    endif()
    file(STRINGS ${path} branches REGEX "_WIN32([^A-Za-z0-9_]|$)")
    if(branches)
      file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${path})
      list(APPEND unbuilt ${shown})
    endif()
  endforeach()
  if(unbuilt)
    list(JOIN unbuilt "\n  " shown)
    message(FATAL_ERROR "These portable tests branch on _WIN32, but no Windows program builds "
                        "them; name them in their call's WINDOWS_TOO:\n  ${shown}")
  endif()
endfunction()
