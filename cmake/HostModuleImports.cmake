# Writes the linker's dynamic list of what the desktop host's module takes from the executable that opens it: every
# symbol the module leaves undefined (those the executable does not define, such as Qt's, are ignored by the linker).
# Exporting only these, rather than every symbol of the executable, keeps its dynamic symbol table small: each library
# loaded looks its symbols up there first, and a table of every symbol made those look-ups read megabytes of it.
# Run as: cmake -DMODULE=<module> -DNM=<nm> -DOUTPUT=<list> -P HostModuleImports.cmake
execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${MODULE}
  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot list the undefined symbols of ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(text "{\n")
foreach(line ${lines})
  # "name[@version] U" : the name alone, quoted so that the linker matches it literally.
  string(REGEX REPLACE "^([^ @]+).*$" "\\1" name "${line}")
  if(name)
    string(APPEND text "  \"${name}\";\n")
  endif()
endforeach()
string(APPEND text "};\n")
file(WRITE ${OUTPUT}.new "${text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
