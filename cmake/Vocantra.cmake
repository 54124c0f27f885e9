# Build helpers shared by every folder.

# vc_add_module(NAME SOURCES ... [LIBS ...] [TEST])
# A plug-in module NAME.so. TEST puts it beside the tests instead of in the kit.
function(vc_add_module name)
  cmake_parse_arguments(M "TEST" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${M_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "")
  if(M_TEST)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VC_TEST_DIR})
  endif()
  target_link_libraries(${name} PRIVATE ${M_LIBS} vcplatform)
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic -Wl,-z,defs)
endfunction()

# vc_add_test(NAME SOURCES ... [LIBS ...] [DEPENDS targets...])
# A GoogleTest program run through CTest. DEPENDS names modules the test loads
# at run time; their folders reach the test as VC_TEST_DIR and VC_BIN_DIR.
function(vc_add_test name)
  if(NOT VC_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VC_TEST_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vctestsupport GTest::gtest GTest::gtest_main)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  target_compile_definitions(${name} PRIVATE
    VC_TEST_DIR="${VC_TEST_DIR}" VC_BIN_DIR="${VC_BIN_DIR}"
    VC_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${VC_TEST_DIR}
    PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()
