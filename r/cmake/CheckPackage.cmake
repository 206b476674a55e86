# cmake -DR=R -DTARBALL=FILE -DWORK=DIR -P CheckPackage.cmake
# R CMD check of TARBALL in WORK, without the PDF manual: fails on an
# error or a warning (notes are allowed), printing the check's log.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# No look-up of the time on the network.
set(ENV{_R_CHECK_FUTURE_FILE_TIMESTAMPS_} FALSE)
execute_process(COMMAND ${R} CMD check --no-manual --output=${WORK} ${TARBALL}
                WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(GLOB log ${WORK}/*.Rcheck/00check.log)
if(log)
  file(READ ${log} text)
else()
  set(text "${out}")
endif()
string(REGEX MATCH "Status: [^\n]*" status "${text}")
if(failed OR NOT status OR status MATCHES "WARNING|ERROR")
  message(FATAL_ERROR "R CMD check did not pass:\n${out}")
endif()
message("R CMD check: ${status}")
