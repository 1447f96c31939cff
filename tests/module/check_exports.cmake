# Fails unless the module's dynamic symbol table defines exactly the two entry
# points and the type information of Common::Error.
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(found "")
foreach(line ${lines})
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
    list(APPEND found ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT found)
set(expected InitializeAsyncService LoadAddons _ZTIN6Common5ErrorE _ZTSN6Common5ErrorE)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported symbols are [${found}], expected [${expected}]")
endif()
