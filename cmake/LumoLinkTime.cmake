# lumo_link_time_optimise(TARGET...): whole-program optimisation for the
# converters, whose hot loops call small functions across their own source
# files (the bitmap's word reads, the record coding, the rounding helpers).
# Only with GCC outside Debug: the fuzz build's clang would need its own
# linker plugin. The libraries keep ordinary code beside their link-time
# form (fat objects), so tests, benchmarks and fuzz replays that link them
# without this optimisation still build as before.
include(CheckIPOSupported)
check_ipo_supported(RESULT LUMO_IPO_SUPPORTED OUTPUT lumo_ipo_output LANGUAGES CXX)

function(lumo_link_time_optimise)
  if(NOT LUMO_IPO_SUPPORTED OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
     OR CMAKE_BUILD_TYPE STREQUAL "Debug")
    return()
  endif()
  foreach(target IN LISTS ARGN)
    set_property(TARGET ${target} PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      target_compile_options(${target} PRIVATE -ffat-lto-objects)
    endif()
  endforeach()
endfunction()
