# Runs the host program and fails unless it ends with status 0 and its
# output, with the module's and the inventory's paths replaced, is exactly
# the expected file; the failure patterns and the lines that show the
# module's main job are checked on their own, so a wrong expected file
# cannot hide them.
execute_process(COMMAND ${HOST} ${MODULE}
  OUTPUT_VARIABLE output RESULT_VARIABLE result)
string(REPLACE "${MODULE}" "<module>" output "${output}")
string(REPLACE "${INVENTORY}" "<inventory>" output "${output}")
foreach(pattern "failed with" "did not complete" "no item")
  string(FIND "${output}" "${pattern}" found)
  if(NOT found EQUAL -1)
    message(FATAL_ERROR "the output holds \"${pattern}\":\n${output}")
  endif()
endforeach()
foreach(wanted "Диск 1 [vok::vm::disk]" "Динамические тома [vok::vm::disk_group]"
    "host: resolved 77777777-7777-4777-8777-777777777777 through")
  string(FIND "${output}" "${wanted}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the output lacks \"${wanted}\":\n${output}")
  endif()
endforeach()
file(READ ${EXPECTED} expected)
if(NOT output STREQUAL expected)
  file(WRITE ${ACTUAL} "${output}")
  message(FATAL_ERROR "the output differs from ${EXPECTED}; it is in ${ACTUAL}:\n${output}")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the host program ended with ${result}")
endif()
