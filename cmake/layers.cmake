# The layers of the instrument, each a library of its own that links only the layers below it.
#
# Sources include a layer's headers by folder ("engine/sound_engine.h"). So that a folder's
# headers can be reached only by the targets that link its layer, no target sees the source
# root: each layer's public include directory is a folder of the build tree holding one link
# named after the layer, to its source folder, and nothing else. An include that runs upward or
# sideways then fails to compile ("No such file or directory"); tests/layers proves it.

# quintarello_layer(TARGET FOLDER): gives TARGET the include directory that exposes FOLDER.
function(quintarello_layer target folder)
  set(root ${PROJECT_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
