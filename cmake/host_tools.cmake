# The tools that make the kit's data at build time (the voice builder, the
# lexicon generator and packers, the compound-part finders) run as host
# tools: in a build that is not optimised or runs under sanitizers, the same
# sources are configured a second time, optimised and without sanitizers, in
# build/host, and the data is made by those builds of the tools. The data
# comes out the same; making it under the sanitizers took most of the build.
# The voice builder always runs so, as a voice is slow to build otherwise.
option(VC_BUILD_VOICES "Build the voices from their sources (needs festival)" ON)
if(VC_BUILD_VOICES)
  find_program(VC_FESTIVAL festival)
  if(NOT VC_FESTIVAL)
    message(STATUS "festival not found: the voices are not built (scripts/deps.sh installs it)")
    set(VC_BUILD_VOICES OFF)
  endif()
endif()

set(VC_HOST_TOOLS "")
if(VC_BUILD_VOICES)
  list(APPEND VC_HOST_TOOLS vcvoice)
endif()
if(VC_SANITIZE OR VC_TSAN OR NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  list(APPEND VC_HOST_TOOLS vclexgen vclexpack vctreepack vcg2peval vcswsparts vcdubparts vcgedparts)
endif()

set(VC_HOST_DIR ${CMAKE_BINARY_DIR}/host)
if(VC_HOST_TOOLS)
  include(ExternalProject)
  set(byproducts "")
  foreach(tool ${VC_HOST_TOOLS})
    list(APPEND byproducts ${VC_HOST_DIR}/bin/${tool})
  endforeach()
  ExternalProject_Add(vchosttools
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${VC_HOST_DIR}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DVC_SANITIZE=OFF -DVC_TSAN=OFF -DVC_BUILD_TESTS=OFF
               -DVC_BUILD_BENCH=OFF -DVC_BUILD_VOICES=OFF
               -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
               -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${VC_HOST_TOOLS}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${byproducts})
endif()

# vc_tool(VAR NAME): in VAR, what a build-time command runs for the tool
# NAME and depends on: its host build where there is one, else the target.
function(vc_tool var name)
  if(name IN_LIST VC_HOST_TOOLS)
    set(${var} ${VC_HOST_DIR}/bin/${name} PARENT_SCOPE)
    set(${var}_DEPENDS ${VC_HOST_DIR}/bin/${name} vchosttools PARENT_SCOPE)
  else()
    set(${var} ${name} PARENT_SCOPE)
    set(${var}_DEPENDS ${name} PARENT_SCOPE)
  endif()
endfunction()
