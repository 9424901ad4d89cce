/* Linked into a binary whose relative relocations are packed (DT_RELR, cmake/PackedRelocations.cmake). glibc loads
 * such a binary only if it names the GLIBC_ABI_DT_RELR version of libc, which newer linkers add by themselves; the
 * linker here packs the relocations but does not add the version, so this reference to the version's own symbol
 * does. */
extern const char orvane_glibc_relr_abi;
__asm__(".symver orvane_glibc_relr_abi, GLIBC_ABI_DT_RELR@GLIBC_ABI_DT_RELR");
const void* const orvane_glibc_relr_abi_reference __attribute__((used)) = &orvane_glibc_relr_abi;
