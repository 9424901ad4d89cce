# The compiler runs with its large heap mappings in transparent huge pages (huge-pages/CompilerHugePages.c, preloaded,
# and glibc's allocator asked to do the same for its own). A sanitized test batch grows the compiler to 2-3 GB: in 4 KB
# pages that is some 700,000 page faults and a TLB that misses throughout, a tenth to a fifth of its time. The objects
# are byte for byte the same. Kernels that give huge pages to every program, or to none, are unaffected.
option(ORVANE_COMPILER_HUGE_PAGES "Run the compiler with its heap in transparent huge pages" ON)

set(ORVANE_COMPILER_ENVIRONMENT "")
if(ORVANE_COMPILER_HUGE_PAGES AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(orvane_huge_pages_source ${CMAKE_CURRENT_LIST_DIR}/huge-pages/CompilerHugePages.c)
  set(orvane_huge_pages_library ${CMAKE_BINARY_DIR}/compiler-huge-pages/libcompiler-huge-pages.so)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${orvane_huge_pages_source})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/compiler-huge-pages)
  # Built here, at configure time, with no project flags: the compiler it serves needs it before the build's first step.
  execute_process(
    COMMAND ${CMAKE_C_COMPILER} -O2 -shared -fPIC -o ${orvane_huge_pages_library} ${orvane_huge_pages_source}
    RESULT_VARIABLE orvane_huge_pages_status
    OUTPUT_QUIET ERROR_VARIABLE orvane_huge_pages_errors)
  if(orvane_huge_pages_status EQUAL 0)
    set(ORVANE_COMPILER_ENVIRONMENT LD_PRELOAD=${orvane_huge_pages_library} GLIBC_TUNABLES=glibc.malloc.hugetlb=1)
  else()
    message(STATUS "Compiler in huge pages: off (${orvane_huge_pages_errors})")
  endif()
endif()
