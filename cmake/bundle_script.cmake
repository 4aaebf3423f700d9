# fenro_bundle_script(TARGET <target> ENTRY <module.js> HEADER <generated path> NAMESPACE <ns>
#                     NAME <constant> [FORMAT iife|esm] [DELIMITER <raw-string delimiter>]
#                     [COMPRESSED] [DEPENDS <files>...])
#
# Bundles a page script's modules (and the npm packages they import, from the checkout's
# node_modules) into one minified script with esbuild at build time, and compiles it into <target>
# as a std::string_view constant in <binary dir>/generated/<HEADER>. The bundle itself is written
# beside the header (<HEADER without .hpp>.js) for the browser tests. The bundle is remade when any
# .js or .mjs file in the entry's folder, the lock file or one of DEPENDS changes. A module imports
# an .svg picture as its text. COMPRESSED compiles the bundle in gzip-compressed instead, as a
# byte array beside its unpacked length (cmake/script_header.cmake), for the user to inflate once.
# Call it in <target>'s folder.
include_guard(GLOBAL)

find_program(FENRO_ESBUILD esbuild)
if(NOT FENRO_ESBUILD)
  message(FATAL_ERROR "esbuild is missing: scripts/setup.sh installs it")
endif()
if(NOT EXISTS ${PROJECT_SOURCE_DIR}/node_modules/.package-lock.json)
  message(FATAL_ERROR "the page scripts' npm packages are missing: scripts/setup.sh installs them")
endif()

function(fenro_bundle_script)
  cmake_parse_arguments(ARG "COMPRESSED" "TARGET;ENTRY;HEADER;NAMESPACE;NAME;FORMAT;DELIMITER" "DEPENDS" ${ARGN})
  foreach(required TARGET ENTRY HEADER NAMESPACE NAME)
    if(NOT ARG_${required})
      message(FATAL_ERROR "fenro_bundle_script: ${required} is missing")
    endif()
  endforeach()
  if(NOT ARG_FORMAT)
    set(ARG_FORMAT iife)
  endif()
  if(NOT ARG_DELIMITER)
    set(ARG_DELIMITER "fenro_script")
  endif()
  get_filename_component(entry_folder ${ARG_ENTRY} DIRECTORY)
  file(GLOB_RECURSE modules CONFIGURE_DEPENDS ${entry_folder}/*.js ${entry_folder}/*.mjs)
  list(FILTER modules EXCLUDE REGEX "_test\\.m?js$")
  file(RELATIVE_PATH entry_path ${PROJECT_SOURCE_DIR} ${ARG_ENTRY})
  set(header ${PROJECT_BINARY_DIR}/generated/${ARG_HEADER})
  string(REGEX REPLACE "\\.hpp$" ".js" bundle ${header})
  set(packing)
  if(ARG_COMPRESSED)
    find_program(FENRO_GZIP gzip REQUIRED)
    set(packing -DGZIP=${FENRO_GZIP})
  endif()
  add_custom_command(
    OUTPUT ${header} ${bundle}
    COMMAND ${FENRO_ESBUILD} ${ARG_ENTRY} --bundle --minify --format=${ARG_FORMAT}
            --target=es2020 --charset=utf8 --legal-comments=none --log-level=warning --loader:.svg=text
            --outfile=${bundle}
    COMMAND ${CMAKE_COMMAND} -DSCRIPT=${bundle} -DSCRIPT_PATH=${entry_path} -DHEADER=${header}
            -DNAMESPACE=${ARG_NAMESPACE} -DNAME=${ARG_NAME} -DDELIMITER=${ARG_DELIMITER} ${packing}
            -P ${PROJECT_SOURCE_DIR}/cmake/script_header.cmake
    DEPENDS ${modules} ${ARG_DEPENDS} ${PROJECT_SOURCE_DIR}/package-lock.json
            ${PROJECT_SOURCE_DIR}/cmake/script_header.cmake ${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Bundling ${entry_path}"
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE ${header})
endfunction()
