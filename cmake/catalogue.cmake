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

# The binary catalogue and the stored zip archive that every file reading the
# catalogue carries as its non-loaded section ".zip".
set(VQA_CATALOGUE_FILE ${VQA_GENERATED_DIR}/virt_qarn_addon.msg)
set(VQA_CATALOGUE_ARCHIVE ${VQA_GENERATED_DIR}/resources.zip)
add_custom_command(
  OUTPUT ${VQA_CATALOGUE_FILE} ${VQA_CATALOGUE_ARCHIVE}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/catalogue.py
          build ${VQA_MESSAGE_TABLE} ${VQA_CATALOGUE_FILE} ${VQA_CATALOGUE_ARCHIVE}
  DEPENDS ${VQA_MESSAGE_TABLE} ${PROJECT_SOURCE_DIR}/tools/catalogue.py
  COMMENT "Building the message catalogue and its archive"
  VERBATIM)
add_custom_target(vqa_catalogue DEPENDS ${VQA_CATALOGUE_FILE} ${VQA_CATALOGUE_ARCHIVE})

# The resource library is opened by bare name; tests and the host program put
# this directory on the library search path.
set(VQA_RESOURCE_LIBRARY_DIR ${PROJECT_BINARY_DIR}/host/resource)

function(vqa_embed_catalogue target)
  add_dependencies(${target} vqa_catalogue)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${VQA_CATALOGUE_ARCHIVE})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --add-section .zip=${VQA_CATALOGUE_ARCHIVE}
            --set-section-flags .zip=noload,readonly $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
