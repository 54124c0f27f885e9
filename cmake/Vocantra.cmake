# Build helpers shared by every folder.

# The interfaces of the kinds of module, by their extern "C" names: every
# module's ordinal table and self-registration, and the calls of each kind.
set(VC_EXPORTS_MODULE VcModuleExports)
set(VC_EXPORTS_SELFREG DllRegisterServer DllUnregisterServer)
set(VC_EXPORTS_COM DllGetClassObject DllCanUnloadNow)
set(VC_EXPORTS_TPP stdOpen stdClose stdCommand stdGetMessage stdSetResources stdVers)
set(VC_EXPORTS_G2P g2pOpen g2pClose g2pGetTranscription g2pGetCaps g2pSetOutputMode
  g2pSetUDCT_Engine g2pConfigUTF g2pGetVersion VcModuleVersion)
set(VC_EXPORTS_VF vfOpen vfClose vfGenPcm vfGetCaps vfGetSil vfGetSpkr vfGetVersion vfGetVol
  vfP2Tic vfSetSegDb vfSetSil vfSetSpkr vfSetSynthRange vfSetVol vfTuneSpkr)
set(VC_EXPORTS_UDCT OpenUDctEngine CloseUDctEngine LoadUDct UnloadUDct SaveUDct GenerateUDct
  GetUDctInfo GetUDctStatus SetUDctStatus SetMasterUDct AddUDctEntry DeleteUDctEntry
  RetrieveUDctEntry SearchUDctEntry)
# Version scripts of the modules, one per module, read by the exports test.
set(VC_EXPORTS_DIR ${CMAKE_BINARY_DIR}/exports)

# vc_add_module(NAME SOURCES ... [LIBS ...] EXPORTS names... [TEST] [SHARED])
# A plug-in module NAME.so (SHARED: a library libNAME.so that programs link)
# that exports exactly the names EXPORTS lists:
# hidden visibility alone leaves the standard library's template
# instantiations and type information exported (as unique symbols that keep
# a module mapped after its last unload), so a version script makes every
# other symbol local. TEST puts it beside the tests instead of in the kit.
function(vc_add_module name)
  cmake_parse_arguments(M "TEST;SHARED" "" "SOURCES;LIBS;EXPORTS" ${ARGN})
  if(NOT M_EXPORTS)
    message(FATAL_ERROR "vc_add_module(${name}): EXPORTS must name the module's interface")
  endif()
  if(M_SHARED)
    add_library(${name} SHARED ${M_SOURCES})
    set(file lib${name})
  else()
    add_library(${name} MODULE ${M_SOURCES})
    set_target_properties(${name} PROPERTIES PREFIX "")
    set(file ${name})
  endif()
  if(M_TEST)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VC_TEST_DIR})
  endif()
  list(REMOVE_DUPLICATES M_EXPORTS)
  list(JOIN M_EXPORTS ";\n    " VC_MAP_NAMES)
  set(map ${VC_EXPORTS_DIR}/${file}.map)
  file(CONFIGURE OUTPUT ${map} CONTENT "{\n  global:\n    @VC_MAP_NAMES@;\n  local: *;\n};\n" @ONLY)
  target_link_libraries(${name} PRIVATE ${M_LIBS} vcplatform)
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic -Wl,-z,defs -Wl,--version-script=${map})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
  set_property(GLOBAL APPEND PROPERTY VC_MODULES ${name})
endfunction()

# vc_add_test(NAME SOURCES ... [LIBS ...] [DEPENDS targets...])
# A GoogleTest program run through CTest. DEPENDS names modules the test loads
# at run time; their folders reach the test as VC_TEST_DIR and VC_BIN_DIR.
function(vc_add_test name)
  if(NOT VC_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VC_TEST_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vctestsupport GTest::gtest GTest::gtest_main)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  target_compile_definitions(${name} PRIVATE
    VC_TEST_DIR="${VC_TEST_DIR}" VC_BIN_DIR="${VC_BIN_DIR}"
    VC_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # TIMEOUT: seconds for a test binary whose heavy cases outlast ctest's
  # default under the sanitizers on a loaded machine.
  set(timeout)
  if(T_TIMEOUT)
    set(timeout TIMEOUT ${T_TIMEOUT})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${VC_TEST_DIR}
    # The timeout goes first: the environment list is spread into words.
    PROPERTIES ${timeout} ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()

# vc_add_voice_font(CODE): the voice-font module VC<CODE>1F1 of the voice
# whose row of the voice table (voicefont/module/src/vf_languages.cpp) has
# the language code CODE, from the one source every voice shares.
function(vc_add_voice_font code)
  set(name VC${code}1F1)
  vc_add_module(${name} SOURCES ${PROJECT_SOURCE_DIR}/voicefont/module/src/vf_module.cpp LIBS vcvfmodule
    EXPORTS ${VC_EXPORTS_VF} ${VC_EXPORTS_MODULE} ${VC_EXPORTS_SELFREG})
  target_compile_definitions(${name} PRIVATE VF_LANGUAGE="${code}")
endfunction()

# vc_language(CODE ...): one line of the language manifest, cmake/languages.cmake
# (which describes the arguments). Appends CODE to VC_LANGUAGES, and to
# VC_VOICE_LANGUAGES and VC_LEXGEN_LANGUAGES as it has a voice and generated
# lexicons; sets VC_LANGUAGE_<CODE>_NAME, _ISO, _SHORT, _PROSE (the two
# shares of PROSE) and _PREPROC.
function(vc_language code)
  cmake_parse_arguments(L "VOICE;LEXGEN" "NAME;ISO;SHORT" "PROSE;PREPROC" ${ARGN})
  if(NOT L_NAME OR NOT L_ISO OR NOT L_SHORT OR L_UNPARSED_ARGUMENTS OR code IN_LIST VC_LANGUAGES)
    message(FATAL_ERROR "vc_language(${code}): a new CODE with NAME, ISO and SHORT (left over: ${L_UNPARSED_ARGUMENTS})")
  endif()
  list(LENGTH L_PROSE prose_count)
  if(L_LEXGEN AND NOT prose_count EQUAL 2)
    message(FATAL_ERROR "vc_language(${code}): LEXGEN needs PROSE min heldout")
  endif()
  set(VC_LANGUAGES ${VC_LANGUAGES} ${code} PARENT_SCOPE)
  if(L_VOICE)
    set(VC_VOICE_LANGUAGES ${VC_VOICE_LANGUAGES} ${code} PARENT_SCOPE)
  endif()
  if(L_LEXGEN)
    set(VC_LEXGEN_LANGUAGES ${VC_LEXGEN_LANGUAGES} ${code} PARENT_SCOPE)
  endif()
  set(VC_LANGUAGE_${code}_NAME "${L_NAME}" PARENT_SCOPE)
  set(VC_LANGUAGE_${code}_ISO ${L_ISO} PARENT_SCOPE)
  set(VC_LANGUAGE_${code}_SHORT "${L_SHORT}" PARENT_SCOPE)
  set(VC_LANGUAGE_${code}_PROSE ${L_PROSE} PARENT_SCOPE)
  set(VC_LANGUAGE_${code}_PREPROC ${L_PREPROC} PARENT_SCOPE)
endfunction()

# vc_language_header(FILE): the manifest for C++, as list macros that the
# language tables expand (the header's comment shows how).
function(vc_language_header out)
  set(all "")
  set(lexgen "")
  set(names "")
  foreach(code ${VC_LANGUAGES})
    string(APPEND all " \\\n    X(${code})")
    string(APPEND names " \\\n    X(\"${code}\", \"${VC_LANGUAGE_${code}_NAME}\", \"${VC_LANGUAGE_${code}_ISO}\", \"${VC_LANGUAGE_${code}_SHORT}\")")
  endforeach()
  foreach(code ${VC_LEXGEN_LANGUAGES})
    string(APPEND lexgen " \\\n    X(${code})")
  endforeach()
  file(CONFIGURE OUTPUT ${out} CONTENT [=[
// Made by the build from cmake/languages.cmake: edit that file instead.
#pragma once

// X(CODE) for every language, in the kit's order, e.g.
//   #define ENTRY(code) &kTable##code,
//   const Table* const kAll[] = {VC_FOR_EACH_LANGUAGE(ENTRY)};
#define VC_FOR_EACH_LANGUAGE(X)@all@

// X(CODE) for every language whose word lexicons the build generates.
#define VC_FOR_EACH_LEXGEN_LANGUAGE(X)@lexgen@

// X("CODE", "name", "iso", "short name") for every language.
#define VC_FOR_EACH_LANGUAGE_NAME(X)@names@
]=] @ONLY)
endfunction()
