# The Debian package of the program, its companion commands, their manual
# pages and the example: `cpack -G DEB` in the build directory.
set(CPACK_PACKAGE_NAME peltrix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Peltrix developers")
set(CPACK_PACKAGE_CONTACT "${PELTRIX_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Kimura two-parameter distances between aligned nucleotide sequences")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary in front as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Peltrix compares up to 21 aligned nucleotide sequences pair by pair and\n\
reports the percentage difference and Kimura's two-parameter distance\n\
estimates with their standard errors, plus matrix files for tree programs.\n\
peltrix-pack turns aligned FASTA files into its input, peltrix-phylip\n\
turns its matrix files into PHYLIP distance matrices, and peltrix-dist\n\
computes the same figures for every pair of alignments of any size, on\n\
every core.")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS phylip)
find_program(PELTRIX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PELTRIX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libtinfo6,
      zlib1g, libdeflate0")
endif()

include(CPack)

# Builds the package from this build tree, lists its files and runs
# lintian on it.
if(BUILD_TESTING)
  find_program(PELTRIX_LINTIAN lintian)
  add_test(NAME package.debian
           COMMAND ${CMAKE_COMMAND}
                   -DCPACK_COMMAND=${CMAKE_CPACK_COMMAND}
                   -DLINTIAN=${PELTRIX_LINTIAN}
                   -DCPACK_CONFIG=${CMAKE_BINARY_DIR}/CPackConfig.cmake
                   -DOUTPUT_DIR=${CMAKE_BINARY_DIR}/package-test
                   -P ${CMAKE_SOURCE_DIR}/cmake/CheckPackage.cmake)
  set_tests_properties(package.debian PROPERTIES TIMEOUT 300 LABELS package)
endif()
