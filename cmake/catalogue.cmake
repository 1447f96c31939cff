# The message table is the one source of catalogue texts; code reads the named
# index constants generated from it.
set(VQA_MESSAGE_TABLE ${PROJECT_SOURCE_DIR}/src/common/messages.tsv)
set(VQA_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
set(VQA_MESSAGE_INDEX_HEADER ${VQA_GENERATED_DIR}/common/MessageIndex.h)

add_custom_command(
  OUTPUT ${VQA_MESSAGE_INDEX_HEADER}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/catalogue.py
          header ${VQA_MESSAGE_TABLE} ${VQA_MESSAGE_INDEX_HEADER}
  DEPENDS ${VQA_MESSAGE_TABLE} ${PROJECT_SOURCE_DIR}/tools/catalogue.py
  COMMENT "Generating message index constants"
  VERBATIM)
add_custom_target(vqa_message_index DEPENDS ${VQA_MESSAGE_INDEX_HEADER})
