# The application's Info values are baked at build time into a JSON file beside each executable
# ("<executable>.info.json"); the process port reads it at start. Values that a build may override are cache settings.
# The identifier selects the build channel (settings suite, private folder, sign-in experience); it must be one of the
# channel table's identifiers, or the application stops at its first settings access. Local builds are dev builds.
# The default is the dev identifier as the code names it, read from the one place it is written.
file(STRINGS ${PROJECT_SOURCE_DIR}/shared/BundleIdentifiers.h _orvane_dev_identifier
  REGEX "kDevBundleIdentifier = \"[^\"]+\"")
if(NOT _orvane_dev_identifier MATCHES "\"([^\"]+)\"")
  message(FATAL_ERROR "shared/BundleIdentifiers.h does not define kDevBundleIdentifier")
endif()
set(ORVANE_BUNDLE_IDENTIFIER "${CMAKE_MATCH_1}" CACHE STRING "Bundle identifier baked into the executables")
set(ORVANE_INFO_OVERRIDES "" CACHE FILEPATH "Optional JSON object merged over the baked Info values")

execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} rev-parse HEAD
  OUTPUT_VARIABLE ORVANE_SOURCE_REVISION OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} status --porcelain
  OUTPUT_VARIABLE _orvane_dirty OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(_orvane_dirty)
  set(ORVANE_SOURCE_DIRTY true)
else()
  set(ORVANE_SOURCE_DIRTY false)
endif()
string(TIMESTAMP ORVANE_BUILD_TIMESTAMP "%Y-%m-%dT%H:%M:%SZ" UTC)

# Sets every member of the JSON object in `overrides` on the baked Info file, replacing values of the same key.
function(_orvane_merge_info_overrides info overrides)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${overrides})
  file(READ ${info} baked)
  file(READ ${overrides} extra)
  string(JSON extraType ERROR_VARIABLE error TYPE "${extra}")
  if(error OR NOT extraType STREQUAL "OBJECT")
    message(FATAL_ERROR "ORVANE_INFO_OVERRIDES must name a file holding one JSON object: ${overrides}")
  endif()
  string(JSON count LENGTH "${extra}")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
      string(JSON key MEMBER "${extra}" ${index})
      string(JSON type TYPE "${extra}" "${key}")
      string(JSON value GET "${extra}" "${key}")
      if(type STREQUAL "STRING")
        string(REPLACE "\\" "\\\\" value "${value}")
        string(REPLACE "\"" "\\\"" value "${value}")
        set(value "\"${value}\"")
      elseif(type STREQUAL "BOOLEAN")
        if(value)
          set(value "true")
        else()
          set(value "false")
        endif()
      elseif(type STREQUAL "NULL")
        set(value "null")
      endif()
      string(JSON baked SET "${baked}" "${key}" "${value}")
    endforeach()
  endif()
  file(WRITE ${info} "${baked}\n")
endfunction()

# orvane_bake_bundle_info(<target> [TEMPLATE <file>]): the application's Info values unless another template is named.
function(orvane_bake_bundle_info target)
  cmake_parse_arguments(ARG "" "TEMPLATE" "" ${ARGN})
  set(template ${PROJECT_SOURCE_DIR}/cmake/Info.json.in)
  if(ARG_TEMPLATE)
    set(template ${ARG_TEMPLATE})
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.info.json)
  configure_file(${template} ${out} @ONLY)
  if(ORVANE_INFO_OVERRIDES)
    _orvane_merge_info_overrides(${out} ${ORVANE_INFO_OVERRIDES})
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${out} $<TARGET_FILE_DIR:${target}>/${target}.info.json)
endfunction()
