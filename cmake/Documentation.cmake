# The manual pages of the program and its companion commands, and the
# README with the woodmouse example beside it.
install(FILES ${CMAKE_SOURCE_DIR}/man/peltrix.1
              ${CMAKE_SOURCE_DIR}/man/peltrix-pack.1
              ${CMAKE_SOURCE_DIR}/man/peltrix-phylip.1
              ${CMAKE_SOURCE_DIR}/man/peltrix-dist.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/examples/woodmouse.fasta
              ${CMAKE_SOURCE_DIR}/examples/woodmouse.sav
              ${CMAKE_SOURCE_DIR}/examples/woodmouse.answers
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
