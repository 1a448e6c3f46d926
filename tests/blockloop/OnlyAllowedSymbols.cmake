# cmake -DNM=nm -DOBJECT=file.o -DALLOWED=text -P OnlyAllowedSymbols.cmake
# Fails when the object defines an external symbol whose name lacks ALLOWED,
# or defines none with it.
execute_process(COMMAND ${NM} -g --defined-only ${OBJECT}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${OBJECT}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(allowed 0)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "${ALLOWED}")
    math(EXPR allowed "${allowed} + 1")
  else()
    message(SEND_ERROR "${OBJECT} defines ${line}")
  endif()
endforeach()
if(allowed EQUAL 0)
  message(FATAL_ERROR "${OBJECT} defines no ${ALLOWED}")
endif()
message(STATUS "${allowed} symbols, all ${ALLOWED}")
