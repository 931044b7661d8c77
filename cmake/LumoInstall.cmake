# `cmake --install build --prefix P`: the programs and their data files go
# side by side into P/lib/lumo (the program directory, where lumo and the main
# program find the converters and dxf.h next to themselves), the programs a
# user starts get a link in P/bin, and the manual page of lumo goes to
# P/share/man/man1. Included last, so that every program target exists.
include(GNUInstallDirs)
set(LUMO_INSTALL_PROGRAM_DIR lib/lumo)

# The manual page, made from lumo's own help texts after lumo is built.
set(LUMO_MAN_PAGE ${CMAKE_BINARY_DIR}/man/lumo.1)
add_custom_command(
  OUTPUT ${LUMO_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
  COMMAND ${CMAKE_COMMAND} -DLUMO=$<TARGET_FILE:lumo> -DOUT=${LUMO_MAN_PAGE}
          -P ${CMAKE_SOURCE_DIR}/cmake/LumoManPage.cmake
  DEPENDS lumo ${CMAKE_SOURCE_DIR}/cli/usage.cpp
  COMMENT "Writing the manual page of lumo")
add_custom_target(lumo_man_page ALL DEPENDS ${LUMO_MAN_PAGE})

foreach(program lumo Tracer Chainer LumoW32 Sifter setup Uninst)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${LUMO_INSTALL_PROGRAM_DIR})
  endif()
endforeach()
# The converters load their progress window module, and lumo its drawing
# module, from beside themselves.
foreach(library gauge keystream lumo_converter_window_qt lumo_render_qt)
  if(TARGET ${library})
    install(TARGETS ${library} LIBRARY DESTINATION ${LUMO_INSTALL_PROGRAM_DIR})
  endif()
endforeach()
foreach(data dxf.h Start4.tif Start8.tif)
  if(EXISTS ${CMAKE_SOURCE_DIR}/data/${data})
    install(FILES ${CMAKE_SOURCE_DIR}/data/${data} DESTINATION ${LUMO_INSTALL_PROGRAM_DIR})
  endif()
endforeach()
# The links in bin: the program directory is that of the resolved executable.
foreach(program lumo LumoW32)
  if(TARGET ${program})
    install(CODE "
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      file(CREATE_LINK ../${LUMO_INSTALL_PROGRAM_DIR}/${program}
           \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\" SYMBOLIC)")
  endif()
endforeach()
install(FILES ${LUMO_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
