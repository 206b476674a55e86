# Builds the Debian package with cpack, lists its files and checks that the
# programs, their manual pages and the example are in it.
# Takes CPACK_COMMAND, CPACK_CONFIG and OUTPUT_DIR.
file(REMOVE_RECURSE ${OUTPUT_DIR})
execute_process(COMMAND ${CPACK_COMMAND} --config ${CPACK_CONFIG} -G DEB
                        -B ${OUTPUT_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${output}")
endif()

file(GLOB packages ${OUTPUT_DIR}/*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${OUTPUT_DIR}, found: ${packages}")
endif()

execute_process(COMMAND dpkg-deb --contents ${packages}
                RESULT_VARIABLE result OUTPUT_VARIABLE contents
                ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-deb --contents failed:\n${errors}")
endif()
message("${packages}:\n${contents}")

execute_process(COMMAND dpkg-deb --field ${packages} Package Version
                        Architecture Depends
                OUTPUT_VARIABLE fields)
message("${fields}")
if(NOT fields MATCHES "Package: peltrix\n")
  message(FATAL_ERROR "the package is not named peltrix")
endif()

set(missing "")
foreach(expected
    "./usr/bin/peltrix"
    "./usr/bin/peltrix-pack"
    "./usr/bin/peltrix-phylip"
    "./usr/bin/peltrix-dist"
    "./usr/share/man/man1/peltrix.1"
    "./usr/share/man/man1/peltrix-pack.1"
    "./usr/share/man/man1/peltrix-phylip.1"
    "./usr/share/man/man1/peltrix-dist.1"
    "./usr/share/doc/peltrix/README.md"
    "./usr/share/doc/peltrix/examples/woodmouse.sav")
  string(FIND "${contents}" " ${expected}\n" at)
  if(at EQUAL -1)
    list(APPEND missing ${expected})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "missing from the package: ${missing}")
endif()
