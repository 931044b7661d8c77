# The installation media: build/<preset>/media holds setup, its libraries,
# the uninstaller, setup.inf and everything setup.inf lists. Programs that
# this tree does not build are left out of the list.
set(LUMO_MEDIA_DIR ${CMAKE_BINARY_DIR}/media)

set(media_programs)
foreach(program LumoW32 Tracer Chainer Sifter lumo)
  if(TARGET ${program})
    list(APPEND media_programs ${program})
  endif()
endforeach()

set(inf "[Program files]\n")
# The modules the programs load from beside themselves: lumo's drawing code
# (render to PNG) and the converters' progress window.
set(media_modules)
foreach(module lumo_render_qt lumo_converter_window_qt)
  if(TARGET ${module})
    list(APPEND media_modules ${module})
  endif()
endforeach()
foreach(program ${media_programs})
  string(APPEND inf "${program}=${program}\n")
endforeach()
foreach(module ${media_modules})
  string(APPEND inf "lib${module}.so=lib${module}.so\n")
endforeach()
string(APPEND inf "dxf.h=dxf.h\nLumoW32.html=LumoW32.html\n\n[Samples]\nscan.tif\nsample.vec\n\n")
file(GENERATE OUTPUT ${LUMO_MEDIA_DIR}/setup.inf CONTENT "${inf}")

set(media_commands)
foreach(target ${media_programs} ${media_modules} setup Uninst gauge keystream)
  list(APPEND media_commands COMMAND ${CMAKE_COMMAND} -E copy_if_different
       $<TARGET_FILE:${target}> ${LUMO_MEDIA_DIR}/)
endforeach()
add_custom_target(lumo_media ALL
  ${media_commands}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
          ${CMAKE_SOURCE_DIR}/data/dxf.h ${CMAKE_SOURCE_DIR}/data/help/LumoW32.html
          ${CMAKE_SOURCE_DIR}/data/samples/scan.tif ${CMAKE_SOURCE_DIR}/data/samples/sample.vec
          ${LUMO_MEDIA_DIR}/
  COMMENT "Assembling the installation media")
add_dependencies(lumo_media ${media_programs} ${media_modules} setup Uninst gauge keystream)
if(TARGET setup_tests)
  add_dependencies(setup_tests lumo_media)
endif()
