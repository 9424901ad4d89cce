# One static library per folder (its *.cpp files), one GoogleTest binary per test folder.
# Folders are globbed so that adding a file needs no CMake edit; CONFIGURE_DEPENDS re-globs on every build.

# Library files share heavy headers (the standard library, JSON, ICU) whose parsing dominates a sanitized build, so
# they compile in batches too: names at file scope (anonymous namespaces included) are unique within a folder.
option(ORVANE_UNITY_LIBRARIES "Compile each library in batches of files (unity build)" ON)

function(orvane_library target dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ${ORVANE_UNITY_LIBRARIES} UNITY_BUILD_BATCH_SIZE 16)
    if(ORVANE_UNITY_LIBRARIES)
      # As for the tests: in a batch GCC takes file-local types captured by coroutine frames and lambdas for header-level
      # entities and warns, though they stay local to the batch.
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# orvane_tests(<name> <folder> [NO_SUPPORT] LIBS ...) builds tests/<folder>/*.cpp into one binary.
# NO_SUPPORT leaves out the shared fixtures (and the network libraries they pull in), for the runtime's own tests.
#
# CTest runs each binary as a few shards (GoogleTest's own sharding) rather than one process per case: a process
# start under the sanitizers costs far more than most cases, so per-case processes would dominate CI time as the
# suite grows. With ORVANE_TESTS_PER_CASE=ON every case is registered on its own instead, handy to pick one case out.
set(ORVANE_TEST_SHARDS 3 CACHE STRING "Shards per test binary under CTest")
option(ORVANE_UNITY_TESTS "Compile each test binary in batches of files (unity build)" ON)
option(ORVANE_TESTS_PER_CASE "Register every GoogleTest case with CTest as its own test" OFF)

function(orvane_tests name dir)
  cmake_parse_arguments(ARG "NO_SUPPORT" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  # Test files share one heavy set of headers (GoogleTest and the code under test), so they compile in batches: one
  # translation unit per batch. Names at file scope in a test file must therefore be unique within its folder.
  # Batches of 16 spend a third less than batches of 8 on those shared headers; larger ones gain little more.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${ORVANE_UNITY_TESTS} UNITY_BUILD_BATCH_SIZE 16)
  if(ORVANE_UNITY_TESTS)
    # In a batch every file but the first counts as included, so GCC takes a coroutine frame of a test-local type
    # for a header-level entity and warns; the types are still local to the one batch.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  if(NOT ARG_NO_SUPPORT)
    target_link_libraries(${name} PRIVATE orvane_test_support)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ORVANE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  if(ORVANE_TESTS_PER_CASE)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
    return()
  endif()
  math(EXPR last "${ORVANE_TEST_SHARDS} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${name}/${index} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name}/${index} PROPERTIES TIMEOUT 900
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${ORVANE_TEST_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()
