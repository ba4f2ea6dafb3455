# The layering, enforced by the build: each room's library puts on the include path a tree of
# its own in the build folder that holds only the room's folder (or single headers), never the
# top of the sources. So a file sees what the libraries it links expose and nothing else, and
# an include from a room it may not use does not compile. tests/layering checks the include
# graph itself, edge by edge.

# zandrel_include_tree(TARGET PUBLIC|INTERFACE PATH...): whoever uses TARGET may include the
# sources' PATHs (folders or files, from the top of the sources) under their own names.
function(zandrel_include_tree target scope)
  set(tree ${PROJECT_BINARY_DIR}/include-trees/${target})
  foreach(path IN LISTS ARGN)
    get_filename_component(parent ${tree}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT IS_SYMLINK ${tree}/${path})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${tree}/${path} SYMBOLIC COPY_ON_ERROR)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} ${tree})
endfunction()

# zandrel_room(TARGET FOLDER): the static library of the room in FOLDER (its .cpp files),
# exposing that folder.
function(zandrel_room target folder)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  add_library(${target} STATIC ${sources})
  zandrel_include_tree(${target} PUBLIC ${folder})
endfunction()
