# Voices built from their sources at build time by the voice builder, run
# as a host tool (cmake/host_tools.cmake), so that a voice builds in well
# under a minute even in the sanitizer build.
set(VC_HOST_VCVOICE ${VC_HOST_DIR}/bin/vcvoice)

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
