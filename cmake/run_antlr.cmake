# Runs the ANTLR tool on one grammar, all it says kept in LOG. It warns on
# every run that a 16-bit character vocabulary is experimental in C++ mode;
# the lexers need that vocabulary, so that warning and the tool's banner are
# dropped from the build's output and anything else it says passes on.
execute_process(COMMAND ${RUNANTLR} -o ${FOLDER} ${GRAMMAR}
  OUTPUT_VARIABLE out ERROR_VARIABLE said RESULT_VARIABLE result)
file(WRITE ${LOG} "${out}${said}")
string(REGEX REPLACE "[^\n]*Vocabularies of this size still experimental[^\n]*\n?" "" said "${said}")
string(REGEX REPLACE "ANTLR Parser Generator[^\n]*\n?" "" said "${said}")
if(NOT said STREQUAL "")
  message("${said}")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${RUNANTLR} failed on ${GRAMMAR} (${result})")
endif()
