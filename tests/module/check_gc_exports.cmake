# Fails unless the tracked-reference library stand-in defines exactly the
# library's eight functions and its test control.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(found "")
foreach(line ${lines})
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
    list(APPEND found ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT found)
set(expected GCAddMember GCAddObjectDebug GCAttach GCCleanup GCDetach GCReleaseMember GCResetMember
  GCResolveMember VqaGcClearLog VqaGcGetLog VqaGcGetMember VqaGcSetObserver)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported symbols are [${found}], expected [${expected}]")
endif()
