# Headers are included by their folder in the tree, "engine/picture.h". Each folder gets an
# include root of its own in the build tree holding nothing but a link to it, and a library
# exports only its own folder's root: a file sees the folders of the libraries its target
# links and no others, so a shell file that includes a platform header does not compile.
#
# quillmere_include_root(TARGET FOLDER [PRIVATE]): TARGET's headers live in FOLDER (relative to
# the top of the tree, e.g. "engine" or "tests/support"); the root is public unless PRIVATE.
function(quillmere_include_root target folder)
  set(scope PUBLIC)
  if(ARGN STREQUAL "PRIVATE")
    set(scope PRIVATE)
  endif()
  string(REPLACE "/" "_" root_name ${folder})
  set(root ${PROJECT_BINARY_DIR}/include_roots/${root_name})
  set(link ${root}/${folder})
  if(NOT IS_SYMLINK ${link})
    get_filename_component(link_parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${link_parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${link} SYMBOLIC RESULT failure)
    if(failure)
      # Where links cannot be made (Windows without the right to make them), the top of the
      # tree serves every folder; the Linux builds still check the layers.
      message(STATUS "No link for ${folder} (${failure}); its files see the whole tree")
      target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR})
      return()
    endif()
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()
