# Builds the Debian package with cpack, lists its files, checks that the
# programs, their compressed manual pages, the copyright file, the changelog
# and the example are in it, and runs lintian on it: any error or warning
# fails; the informational and pedantic tags are shown.
# Takes CPACK_COMMAND, CPACK_CONFIG, LINTIAN and OUTPUT_DIR.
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
                        Architecture Section Priority Maintainer Depends
                        Suggests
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
    "./usr/share/man/man1/peltrix.1.gz"
    "./usr/share/man/man1/peltrix-pack.1.gz"
    "./usr/share/man/man1/peltrix-phylip.1.gz"
    "./usr/share/man/man1/peltrix-dist.1.gz"
    "./usr/share/doc/peltrix/README.md"
    "./usr/share/doc/peltrix/copyright"
    "./usr/share/doc/peltrix/changelog.gz"
    "./usr/share/doc/peltrix/examples/woodmouse.sav")
  string(FIND "${contents}" " ${expected}\n" at)
  if(at EQUAL -1)
    list(APPEND missing ${expected})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "missing from the package: ${missing}")
endif()

if(NOT LINTIAN)
  message(FATAL_ERROR "lintian is not installed (scripts/setup test installs it)")
endif()
execute_process(COMMAND ${LINTIAN} --fail-on error,warning
                        --display-level ">=pedantic" --display-info
                        --display-experimental ${packages}
                RESULT_VARIABLE result OUTPUT_VARIABLE tags
                ERROR_VARIABLE errors)
message("lintian:\n${tags}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "lintian found errors or warnings (exit ${result}):\n"
                      "${tags}${errors}")
endif()
