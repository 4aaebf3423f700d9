# fenro_embed_script(SCRIPT <file.js> HEADER <generated path> NAMESPACE <ns> NAME <constant>
#                    [DELIMITER <raw-string delimiter>] [DOCUMENT])
#
# Compiles a page script in as a std::string_view constant: writes <binary dir>/generated/<HEADER>,
# and configures again whenever the script changes. The script is put inside a script element and
# the constant is a raw string, so neither a closing script tag nor the raw string's end may occur
# in it; either stops the configure. DOCUMENT compiles in a whole page (or a piece of markup)
# instead: it is not put inside a script element, so only the raw string's end is refused.
include(${CMAKE_CURRENT_LIST_DIR}/script_header.cmake)

function(fenro_embed_script)
  cmake_parse_arguments(ARG "DOCUMENT" "SCRIPT;HEADER;NAMESPACE;NAME;DELIMITER" "" ${ARGN})
  foreach(required SCRIPT HEADER NAMESPACE NAME)
    if(NOT ARG_${required})
      message(FATAL_ERROR "fenro_embed_script: ${required} is missing")
    endif()
  endforeach()
  if(NOT ARG_DELIMITER)
    set(ARG_DELIMITER "fenro_script")
  endif()
  file(RELATIVE_PATH script_path ${PROJECT_SOURCE_DIR} ${ARG_SCRIPT})

  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_SCRIPT})
  file(READ ${ARG_SCRIPT} text)
  set(document OFF)
  if(ARG_DOCUMENT)
    set(document ON)
  endif()
  fenro_script_header(TEXT_VARIABLE text SCRIPT_PATH ${script_path} NAMESPACE ${ARG_NAMESPACE}
                      NAME ${ARG_NAME} DELIMITER ${ARG_DELIMITER} DOCUMENT ${document} OUT header)
  # Written through configure so that an unchanged script leaves the header, and its users, alone.
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/${ARG_HEADER} CONTENT "@header@" @ONLY)
endfunction()
