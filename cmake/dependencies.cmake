# Third-party libraries, all from Debian packages. The host build finds them in the system; the
# Windows build takes MinGW's zlib and sees the header-only libraries through a staging folder that
# holds only those libraries, never the whole system include folder.

if(WIN32)
  set(staging ${PROJECT_BINARY_DIR}/staging-include)
  file(MAKE_DIRECTORY ${staging})
  foreach(header_dir nlohmann stb fmt)
    if(NOT EXISTS /usr/include/${header_dir})
      message(FATAL_ERROR "/usr/include/${header_dir} is missing: run scripts/setup.sh")
    endif()
    file(CREATE_LINK /usr/include/${header_dir} ${staging}/${header_dir} SYMBOLIC)
  endforeach()
  add_library(dep_headers INTERFACE)
  target_include_directories(dep_headers SYSTEM INTERFACE ${staging})
  # fmt without std::locale, in its compiled unit and every user alike: nothing formats with a
  # locale ('L'), and the C locale's grouping is none, which a separator of 0 keeps.
  target_compile_definitions(dep_headers INTERFACE FMT_STATIC_THOUSANDS_SEPARATOR=0)

  add_library(dep_json INTERFACE)
  target_link_libraries(dep_json INTERFACE dep_headers)
  add_library(dep_stb INTERFACE)
  target_include_directories(dep_stb SYSTEM INTERFACE ${staging}/stb)

  find_library(ZLIB_STATIC NAMES libz.a REQUIRED)
  add_library(dep_zlib INTERFACE)
  target_link_libraries(dep_zlib INTERFACE ${ZLIB_STATIC})

  # SHA-1 and AES-GCM come from the system (CNG); libgcrypt serves the updater's digests and
  # signature checks, so that they are judged by the same code as on the host.
  find_library(GCRYPT_STATIC NAMES libgcrypt.a REQUIRED)
  find_library(GPG_ERROR_STATIC NAMES libgpg-error.a REQUIRED)
  add_library(dep_gcrypt INTERFACE)
  target_link_libraries(dep_gcrypt INTERFACE ${GCRYPT_STATIC} ${GPG_ERROR_STATIC} ws2_32)

  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  add_library(fenro_gtest_main INTERFACE)
  target_link_libraries(fenro_gtest_main INTERFACE gmock gtest_main)

  # MinGW has no fmt library package: Debian's headers are compiled once, in fmt's compiled mode,
  # by a unit of our own (cmake/fmt), instead of in every unit that formats.
  add_library(dep_fmt STATIC ${CMAKE_CURRENT_LIST_DIR}/fmt/fmt_compiled.cpp)
  target_link_libraries(dep_fmt PRIVATE dep_headers)

  target_link_libraries(fenro_base INTERFACE dep_headers dep_fmt)
else()
  find_package(nlohmann_json 3 REQUIRED)
  add_library(dep_json INTERFACE)
  target_link_libraries(dep_json INTERFACE nlohmann_json::nlohmann_json)
  add_library(dep_stb INTERFACE)
  target_include_directories(dep_stb SYSTEM INTERFACE /usr/include/stb)

  find_package(ZLIB REQUIRED)
  add_library(dep_zlib INTERFACE)
  target_link_libraries(dep_zlib INTERFACE ZLIB::ZLIB)

  find_library(GCRYPT_LIBRARY NAMES gcrypt REQUIRED)
  find_library(GPG_ERROR_LIBRARY NAMES gpg-error REQUIRED)
  add_library(dep_gcrypt INTERFACE)
  target_link_libraries(dep_gcrypt INTERFACE ${GCRYPT_LIBRARY} ${GPG_ERROR_LIBRARY})

  find_package(GTest REQUIRED)
  add_library(fenro_gtest_main INTERFACE)
  target_link_libraries(fenro_gtest_main INTERFACE GTest::gmock GTest::gtest_main)

  if(FENRO_BENCH)
    find_package(benchmark REQUIRED)
  endif()
endif()
