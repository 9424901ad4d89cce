# The sanitized build's defaults for the AddressSanitizer runtime (sanitizer/SanitizerDefaults.c says which and why),
# linked into every executable the build makes after this point: the runtime asks the executable for them at start.
# An object rather than an archive: the runtime, which comes first on the link line, has an empty definition of its
# own, so the linker would never take ours out of an archive.
add_library(orvane_sanitizer_defaults OBJECT ${CMAKE_CURRENT_LIST_DIR}/sanitizer/SanitizerDefaults.c)
# Plain code, never instrumented: the programs built without the sanitizers link it too, and never call it.
target_compile_options(orvane_sanitizer_defaults PRIVATE -fno-sanitize=all)
link_libraries("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:orvane_sanitizer_defaults>")
