# How Tracer and Chainer are linked. A conversion starts both programs once
# for every sheet, so what they cost before reading their input is paid per
# sheet: loading and relocating the shared C++ runtime was about half of
# Chainer's start on an empty image. The converters therefore carry the parts
# of the C++ and GCC runtimes they use (the GCC runtime library exception
# allows this, and both archives come with the compiler), and keep only the C
# library shared. Their progress window's module, loaded only when a window
# can be shown, uses the shared runtime with Qt; nothing that owns runtime
# state (exceptions, streams, locales) crosses its interface.
include(CheckLinkerFlag)

option(LUMO_CONVERTERS_STATIC_CXX_RUNTIME
       "Link the C++ runtime into Tracer and Chainer instead of loading it" ON)

check_linker_flag(CXX "-static-libstdc++" LUMO_HAVE_STATIC_LIBSTDCXX)

# lumo_converter_program(TARGET): the link of a converter program.
function(lumo_converter_program target)
  target_link_options(${target} PRIVATE LINKER:-O1 LINKER:--as-needed)
  # The sanitizers bring their own runtime and expect the shared C++ one.
  if(LUMO_CONVERTERS_STATIC_CXX_RUNTIME AND LUMO_HAVE_STATIC_LIBSTDCXX
     AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
