# cmake --install: the kit as build/bin holds it, in <prefix>/lib/vocantra,
# with a registry of its own; the programs users run are started from
# <prefix>/bin by small scripts (a program found through PATH cannot tell
# where its modules are), applications link <prefix>/lib/libVCMGR10.so and
# include <prefix>/include/vctts.h.
set(VC_KIT_DIR lib/vocantra)
install(DIRECTORY ${VC_BIN_DIR}/ DESTINATION ${VC_KIT_DIR} USE_SOURCE_PERMISSIONS
  PATTERN registry.reg EXCLUDE
  PATTERN registry.reg.* EXCLUDE
  PATTERN *.lock EXCLUDE)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/register.sh DESTINATION ${VC_KIT_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/manager/include/vctts.h ${PROJECT_SOURCE_DIR}/common/include/vcrecords.h
  DESTINATION include)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/man/ DESTINATION share/man/man1 FILES_MATCHING PATTERN *.1)
install(CODE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(kit "${CMAKE_INSTALL_PREFIX}/lib/vocantra")
  file(MAKE_DIRECTORY "${root}/bin")
  foreach(program vcsay vctext vcdict)
    file(WRITE "${root}/bin/${program}" "#!/bin/sh\nexec \"${kit}/${program}\" \"$@\"\n")
    file(CHMOD "${root}/bin/${program}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  file(CREATE_LINK vocantra/libVCMGR10.so "${root}/lib/libVCMGR10.so" SYMBOLIC)
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    message(STATUS "DESTDIR is set: register the modules once the kit is in place "
                   "(vcregsvr and VCSVR10 --register in ${kit})")
    return()
  endif()
  # The registry names the installed modules, as scripts/run.sh does for build/bin.
  execute_process(COMMAND bash "${kit}/register.sh" "${kit}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "registering the kit's modules into ${kit}/registry.reg failed")
  endif()
  message(STATUS "Registered the kit's modules in ${kit}/registry.reg")
]])
