# Packed relative relocations (DT_RELR) for the application's binaries. A position-independent C++ program carries a
# relocation for every pointer in its vtables and tables: 24 bytes each in the classic form, about 14,000 of them in
# the executable, which the dynamic loader reads at every launch and which then stay resident (370 KB). Packed, they
# take a few kilobytes. glibc 2.36 loads packed relocations; the check below links and runs a small program so that a
# system whose linker or loader cannot is left with the classic form.
include(CheckCSourceRuns)
set(orvane_relr_abi_source ${CMAKE_CURRENT_LIST_DIR}/relr/GlibcRelrAbi.c)
file(READ ${orvane_relr_abi_source} orvane_relr_probe)
set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=lld -Wl,--pack-dyn-relocs=relr)
check_c_source_runs("${orvane_relr_probe}
static int value = 7;
static int* const table[] = {&value, &value};
int main(void) { return *table[1] == 7 ? 0 : 1; }" ORVANE_HAVE_PACKED_RELOCATIONS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)

function(orvane_pack_relocations target)
  if(ORVANE_HAVE_PACKED_RELOCATIONS)
    target_sources(${target} PRIVATE ${orvane_relr_abi_source})
    target_link_options(${target} PRIVATE -Wl,--pack-dyn-relocs=relr)
  endif()
endfunction()
