/* The sanitized build's own defaults for the AddressSanitizer runtime, in each executable it links
 * (cmake/SanitizerDefaults.cmake). ASAN_OPTIONS set by a caller still overrides each of them.
 *
 * intercept_tls_get_addr=0: on a thread's first use of a loaded module's thread-local variables, GCC 12's runtime
 * records where the module's block of them lies for LeakSanitizer to scan. For a block that starts 16 bytes into a
 * page it takes the two words before the block for a header that older C libraries wrote there. The C library here
 * allocates the block with malloc, so they are the allocator's own chunk header, and the leak check at exit scans from
 * an address such as 0xb0 and dies ("Tracer caught signal 11"): now and then in a process that loads Qt, every time in
 * tests/support/programs/ThreadLocalsAtExit.cpp. Without the interception nothing is lost: the blocks are heap blocks
 * that the thread's vector of blocks points to, so what they hold is still reached. */
__attribute__((visibility("default"), used)) const char* __asan_default_options(void) {
    return "intercept_tls_get_addr=0";
}
