# Lexers written as ANTLR 2 grammars are generated to C++ at build time; the
# generated files are build outputs and compile against the ANTLR 2 runtime.
find_program(VQA_RUNANTLR runantlr REQUIRED)
if(CMAKE_CROSSCOMPILING)
  # The 32-bit builds use the installed i386 runtime.
  find_path(VQA_ANTLR_INCLUDE_DIR antlr/CharScanner.hpp REQUIRED)
  # The module is a shared library, so the position-independent runtime.
  find_library(VQA_ANTLR_LIBRARY NAMES antlr-pic antlr PATHS /usr/lib REQUIRED)
else()
  # The native runtime's package conflicts with the installed i386 one, whose
  # library sits in the same /usr/lib; scripts/setup unpacks it here instead.
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE _vqa_arch OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(_vqa_antlr_root ${PROJECT_SOURCE_DIR}/build/deps/antlr-${_vqa_arch}/usr)
  find_path(VQA_ANTLR_INCLUDE_DIR antlr/CharScanner.hpp PATHS ${_vqa_antlr_root}/include NO_DEFAULT_PATH)
  find_library(VQA_ANTLR_LIBRARY NAMES antlr-pic PATHS ${_vqa_antlr_root}/lib NO_DEFAULT_PATH)
  if(NOT VQA_ANTLR_INCLUDE_DIR OR NOT VQA_ANTLR_LIBRARY)
    message(FATAL_ERROR "no native ANTLR runtime in ${_vqa_antlr_root}: run scripts/setup")
  endif()
endif()

# vqa_generate_antlr_lexer(<grammar.g> <class name> <output folder> <sources variable>)
function(vqa_generate_antlr_lexer grammar class folder sources)
  set(outputs ${folder}/${class}.cpp ${folder}/${class}.hpp
              ${folder}/${class}TokenTypes.hpp ${folder}/${class}TokenTypes.txt)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${CMAKE_COMMAND} -DRUNANTLR=${VQA_RUNANTLR} -DFOLDER=${folder} -DGRAMMAR=${grammar}
            -DLOG=${folder}/${class}.log -P ${PROJECT_SOURCE_DIR}/cmake/run_antlr.cmake
    DEPENDS ${grammar} ${PROJECT_SOURCE_DIR}/cmake/run_antlr.cmake
    COMMENT "Generating the ${class} lexer"
    VERBATIM)
  # Generated code, not ours: it sets an index in every rule that it does not
  # always read, and that warning alone is silenced.
  set_source_files_properties(${folder}/${class}.cpp PROPERTIES
    GENERATED TRUE
    COMPILE_OPTIONS -Wno-unused-but-set-variable)
  set(${sources} ${folder}/${class}.cpp PARENT_SCOPE)
endfunction()
