# Runs `vthost info` on FIRST and on SECOND and checks that both print the
# same registration resource and exports: the lines after the one naming
# where the resource was found, up to the imports.
if(NOT EXISTS "${SECOND}")
  message("vthost test skipped: ${SECOND} does not exist")
  return()
endif()

function(registration_of file result)
  execute_process(COMMAND ${EMULATOR} ${VTHOST} info ${file}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r" "" out "${out}")
  if(NOT status EQUAL 0 AND NOT status EQUAL 8)
    message(FATAL_ERROR "vthost info ${file}: exit status ${status}\n${out}${err}")
  endif()
  if(NOT out MATCHES "Registration resource: [^\n]*\n(.*)\n(Imported DLLs|Needed libraries)")
    message(FATAL_ERROR "vthost info ${file}: no registration and exports in\n${out}")
  endif()
  set(${result} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

registration_of("${FIRST}" first)
registration_of("${SECOND}" second)
if(NOT first STREQUAL second)
  message(FATAL_ERROR "different registrations\n--- ${FIRST}\n${first}\n--- ${SECOND}\n${second}")
endif()
