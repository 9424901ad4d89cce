# The application's Info values are baked at build time into a JSON file beside each executable
# ("<executable>.info.json"); the process port reads it at start. Values that a build may override are cache settings.
set(ORVANE_BUNDLE_IDENTIFIER "com.orvane.app" CACHE STRING "Bundle identifier baked into the executables")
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

function(orvane_bake_bundle_info target)
  set(template ${PROJECT_SOURCE_DIR}/cmake/Info.json.in)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.info.json)
  configure_file(${template} ${out} @ONLY)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${out} $<TARGET_FILE_DIR:${target}>/${target}.info.json)
endfunction()
