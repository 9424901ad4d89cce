# Runs the desktop simulator on one scenario and checks its exit status and report:
#   cmake -DTOOL=... -DSCENARIO=... [-DARGS=a|b] -DEXPECTED_EXIT=N -DEXPECTED_TEXTS=text|text... -P RunDesktopSim.cmake
# Every text of EXPECTED_TEXTS must appear in what it prints. With -DTWICE=ON it plays the scenario twice and requires
# the same sequence of events.
if(TWICE)
  foreach(run 1 2)
    execute_process(COMMAND ${TOOL} --events ${SCENARIO} RESULT_VARIABLE status OUTPUT_VARIABLE events_${run}
                    ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "run ${run} exited ${status}:\n${events_${run}}\n${errors}")
    endif()
    # The journal's drop notice counts launch-time duplicates, whose number follows the order in which concurrent
    # launch requests were answered; it is not part of the dictation's own sequence.
    string(REGEX REPLACE "trace support_diagnostic_dropped\n" "" events_${run} "${events_${run}}")
  endforeach()
  if(NOT events_1 STREQUAL events_2)
    message(FATAL_ERROR "the two runs differ.\nfirst:\n${events_1}\nsecond:\n${events_2}")
  endif()
  string(FIND "${events_1}" "trace injection_completed" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the runs did not complete the injection:\n${events_1}")
  endif()
  return()
endif()

string(REPLACE "|" ";" arguments "${ARGS}")
execute_process(COMMAND ${TOOL} ${arguments} ${SCENARIO} RESULT_VARIABLE status OUTPUT_VARIABLE output
                ERROR_VARIABLE errors)
message("${output}${errors}")
if(NOT status EQUAL EXPECTED_EXIT)
  message(FATAL_ERROR "exit status ${status}, expected ${EXPECTED_EXIT}")
endif()
string(REPLACE "|" ";" texts "${EXPECTED_TEXTS}")
foreach(text IN LISTS texts)
  string(FIND "${output}${errors}" "${text}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the report does not say \"${text}\"")
  endif()
endforeach()
