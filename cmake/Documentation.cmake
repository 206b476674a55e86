# The manual pages of the program and its companion commands, compressed
# with gzip -9n (no name or time stamp, so the same pages give the same
# bytes), the README with the woodmouse example beside it, and the
# copyright file and changelog that a Debian package carries.
set(PELTRIX_PACKAGE_CONTACT "Peltrix developers <peltrix@example.org>"
    CACHE STRING "Name and address of the package's maintainer")

set(doc_build_dir ${CMAKE_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${doc_build_dir})

# gzip_file(SOURCE OUTPUT_NAME): makes doc/OUTPUT_NAME.gz at build time.
set(compressed_files "")
function(gzip_file source name)
  set(output ${doc_build_dir}/${name}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${doc_build_dir}/${name}
    COMMAND gzip -9nf ${doc_build_dir}/${name}
    DEPENDS ${source}
    VERBATIM)
  set(compressed_files ${compressed_files} ${output} PARENT_SCOPE)
endfunction()

# One page for each of the four programs (peltrix_programs).
set(manual_pages "")
foreach(program ${peltrix_programs})
  gzip_file(${CMAKE_SOURCE_DIR}/man/${program}.1 ${program}.1)
  list(APPEND manual_pages ${doc_build_dir}/${program}.1.gz)
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/cmake/changelog.in
               ${doc_build_dir}/changelog.in @ONLY)
gzip_file(${doc_build_dir}/changelog.in changelog)
add_custom_target(documentation ALL DEPENDS ${compressed_files})

# The copyright file in the machine-readable format, the licence text taken
# from LICENSE (its paragraphs after the copyright line, each line indented
# by one blank and an empty line written as " .").
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" license "${license}")
string(REGEX REPLACE "\n+$" "" license "${license}")
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license "${license}")
file(WRITE ${doc_build_dir}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: peltrix

Files: *
Copyright: 2026 the Peltrix developers
License: Expat
 ${license}
")

install(FILES ${manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${doc_build_dir}/copyright
              ${doc_build_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/examples/woodmouse.fasta
              ${CMAKE_SOURCE_DIR}/examples/woodmouse.sav
              ${CMAKE_SOURCE_DIR}/examples/woodmouse.answers
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
