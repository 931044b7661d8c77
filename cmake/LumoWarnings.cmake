# One interface target carries the warning set; every project target links it.
add_library(lumo_warnings INTERFACE)
target_compile_options(lumo_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wnon-virtual-dtor
  -Wold-style-cast -Woverloaded-virtual -Wdouble-promotion
  -Wimplicit-fallthrough -Wformat=2)
if(LUMO_WERROR)
  target_compile_options(lumo_warnings INTERFACE -Werror)
endif()
