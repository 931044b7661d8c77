# Helpers that keep the per-folder CMakeLists short and alike.

# lumo_test(NAME SOURCES... LIBS ...): one GoogleTest executable per library,
# registered test by test with CTest. Tests run from the build tree with their
# own temporary and registry directories (see platform/test_support.h).
function(lumo_test name)
  if(NOT LUMO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} lumo_test_support GTest::gtest GTest::gmock lumo_warnings)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  # The environment is set from an include file that runs after discovery:
  # gtest_discover_tests would split a list-valued ENVIRONMENT into separate
  # properties and set only its first variable.
  set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  file(WRITE ${env_file}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT \"QT_QPA_PLATFORM=offscreen;LUMO_BIN_DIR=${LUMO_BIN_DIR};LUMO_SOURCE_DIR=${CMAKE_SOURCE_DIR}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_file})
endfunction()

# lumo_fuzzer(NAME SOURCES... LIBS ... SEEDS dir): a fuzz target exporting
# LLVMFuzzerTestOneInput. With LUMO_FUZZ it links libFuzzer; otherwise it links
# a small replay main and CTest runs it over its seed folder, so every reader's
# target stays built and its seeds stay readable without a crash.
function(lumo_fuzzer name)
  cmake_parse_arguments(ARG "" "SEEDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} lumo_warnings)
  if(LUMO_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE lumo_fuzz_replay)
    if(LUMO_BUILD_TESTS AND ARG_SEEDS)
      add_test(NAME ${name}.replay COMMAND ${name} ${ARG_SEEDS})
      set_tests_properties(${name}.replay PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
  endif()
endfunction()
