# cmake -DR=R -DSOURCE=r -DMAKEVARS=FILE -DWORK=DIR -DTARBALL=FILE -P
#   BuildPackage.cmake
# Stages the package SOURCE in WORK/stage/peltrix with MAKEVARS as its
# src/Makevars, builds TARBALL there with R CMD build and installs it into
# WORK/library. Shows R's output only when a step fails.
file(REMOVE_RECURSE ${WORK}/stage)
file(MAKE_DIRECTORY ${WORK}/stage ${WORK}/library)
file(COPY ${SOURCE}/ DESTINATION ${WORK}/stage/peltrix
     PATTERN CMakeLists.txt EXCLUDE PATTERN cmake EXCLUDE
     PATTERN Makevars.in EXCLUDE PATTERN .Rbuildignore EXCLUDE)
file(COPY_FILE ${MAKEVARS} ${WORK}/stage/peltrix/src/Makevars)

function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "${what} failed:\n${out}")
  endif()
endfunction()

run("R CMD build" ${R} CMD build --no-build-vignettes --no-manual stage/peltrix)
run("R CMD INSTALL" ${R} CMD INSTALL --library=${WORK}/library ${TARBALL})
