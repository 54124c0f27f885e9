# Voices built from their sources at build time by the voice builder, run
# as a host tool: the builder and its libraries are configured a second
# time, optimised and without sanitizers, in build/host, so that a voice
# builds in well under a minute even in the sanitizer build.
option(VC_BUILD_VOICES "Build the voices from their sources (needs festival)" ON)

if(VC_BUILD_VOICES)
  find_program(VC_FESTIVAL festival)
  if(NOT VC_FESTIVAL)
    message(STATUS "festival not found: the voices are not built (scripts/deps.sh installs it)")
    set(VC_BUILD_VOICES OFF)
  endif()
endif()

if(VC_BUILD_VOICES)
  include(ExternalProject)
  set(VC_HOST_DIR ${CMAKE_BINARY_DIR}/host)
  set(VC_HOST_VCVOICE ${VC_HOST_DIR}/bin/vcvoice)
  ExternalProject_Add(vchosttools
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${VC_HOST_DIR}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DVC_SANITIZE=OFF -DVC_BUILD_TESTS=OFF -DVC_BUILD_BENCH=OFF
               -DVC_BUILD_VOICES=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target vcvoice
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${VC_HOST_VCVOICE})
endif()

# vc_add_voice_data(CODE): the voice of voicefont/data/<code> (lower case)
# as bin/ini/<its configuration file> and bin/<its voice folder>/, rebuilt
# when its sources or the builder change.
function(vc_add_voice_data code)
  if(NOT VC_BUILD_VOICES)
    return()
  endif()
  string(TOLOWER ${code} lc)
  set(dir ${PROJECT_SOURCE_DIR}/voicefont/data/${lc})
  file(STRINGS ${dir}/voice.txt voiceLine REGEX "^voice ")
  file(STRINGS ${dir}/voice.txt configLine REGEX "^config ")
  string(REGEX REPLACE "^voice +([^ ]+).*" "\\1" voice "${voiceLine}")
  string(REGEX REPLACE "^config +([^ ]+).*" "\\1" config "${configLine}")
  set(sources ${dir}/voice.txt ${dir}/phones.txt ${dir}/corpus.txt ${PROJECT_SOURCE_DIR}/voicefont/data/model.txt)
  foreach(optional model.txt pairs.txt)
    if(EXISTS ${dir}/${optional})
      list(APPEND sources ${dir}/${optional})
    endif()
  endforeach()
  add_custom_command(
    OUTPUT ${VC_BIN_DIR}/ini/${config} ${VC_BIN_DIR}/${voice}/utterances.txt
    COMMAND ${VC_HOST_VCVOICE} build ${dir} ${VC_BIN_DIR}
    DEPENDS ${sources} ${VC_HOST_VCVOICE} vchosttools
    COMMENT "Building the voice ${voice} from voicefont/data/${lc}"
    VERBATIM)
  add_custom_target(voice_${lc} ALL DEPENDS ${VC_BIN_DIR}/ini/${config})
endfunction()
