# Writes the manual page of lumo from its own help texts:
#   cmake -DLUMO=path/to/lumo -DOUT=lumo.1 -P LumoManPage.cmake
execute_process(COMMAND ${LUMO} help --man OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lumo help --man failed: ${status}")
endif()
