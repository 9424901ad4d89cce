# Compiles through ccache when it is installed, so that a build shares the objects of every earlier build of the same
# sources: a developer's own builds warm CI's on the same machine, and two checkouts of one commit at different paths
# share everything.
#
# What makes objects shareable between checkouts:
# - ccache runs with base_dir at the source tree, so it hashes (and hands the compiler) paths inside the tree relative
#   to the build folder. The setting travels with the launcher, whatever the machine's own ccache configuration says.
# - Batch files include their members by their path in the source tree (cmake/OrvaneTargets.cmake), and no compile
#   definition carries an absolute path (tests/support/BuildLocations.h).
# - __FILE__ and std::source_location name files relative to the source tree.
include(${CMAKE_CURRENT_LIST_DIR}/CompilerHugePages.cmake)

option(ORVANE_CCACHE "Compile through ccache when it is installed" ON)

add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

find_program(ORVANE_CCACHE_PROGRAM ccache)
find_program(ORVANE_ENV_PROGRAM env)
mark_as_advanced(ORVANE_CCACHE_PROGRAM ORVANE_ENV_PROGRAM)

foreach(language C CXX)
  set(launcher "${CMAKE_${language}_COMPILER_LAUNCHER}")
  if(launcher STREQUAL "" AND ORVANE_CCACHE AND ORVANE_CCACHE_PROGRAM)
    set(launcher ${ORVANE_CCACHE_PROGRAM})
  endif()
  # A launcher given on the command line is kept; when it is ccache, it too runs with base_dir at the source tree.
  # Either way the compiler gets its environment (cmake/CompilerHugePages.cmake).
  set(environment ${ORVANE_COMPILER_ENVIRONMENT})
  list(LENGTH launcher words)
  if(words EQUAL 1)
    get_filename_component(launcherName "${launcher}" NAME)
    if(launcherName STREQUAL "ccache")
      list(APPEND environment CCACHE_BASEDIR=${PROJECT_SOURCE_DIR})
    endif()
  endif()
  if(environment AND ORVANE_ENV_PROGRAM)
    set(launcher ${ORVANE_ENV_PROGRAM} ${environment} ${launcher})
  endif()
  set(CMAKE_${language}_COMPILER_LAUNCHER ${launcher})
endforeach()
