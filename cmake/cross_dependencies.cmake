# What the cross build takes from the build machine: header-only libraries, through a folder
# of links to just their headers (the host's /usr/include as a whole would shadow the
# mingw-w64 headers), and GoogleTest, built from its sources (it defines the GTest:: names).
set(QUILLMERE_HOST_INCLUDE_DIR /usr/include CACHE PATH "Where the host's header-only libraries are")
set(quillmere_host_headers ${PROJECT_BINARY_DIR}/host_headers)

# quillmere_host_headers(TARGET entry...): an interface target whose include folder links
# each entry (a header or a folder of headers) of the host's include folder, by its own name.
function(quillmere_host_headers target)
  foreach(entry ${ARGN})
    set(source ${QUILLMERE_HOST_INCLUDE_DIR}/${entry})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "${source} is missing; scripts/install_deps.sh test installs it")
    endif()
    get_filename_component(name ${entry} NAME)
    file(MAKE_DIRECTORY ${quillmere_host_headers}/${target})
    file(CREATE_LINK ${source} ${quillmere_host_headers}/${target}/${name} SYMBOLIC)
  endforeach()
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${quillmere_host_headers}/${target})
endfunction()

quillmere_host_headers(quillmere_host_nlohmann_json nlohmann)
add_library(nlohmann_json::nlohmann_json ALIAS quillmere_host_nlohmann_json)
quillmere_host_headers(quillmere_host_stb stb/stb_image.h)
add_library(quillmere::stb ALIAS quillmere_host_stb)

if(QUILLMERE_BUILD_TESTS)
  set(QUILLMERE_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources")
  if(NOT EXISTS ${QUILLMERE_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${QUILLMERE_GOOGLETEST_SOURCE_DIR}; "
                        "scripts/install_deps.sh test installs them (package googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${QUILLMERE_GOOGLETEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest
                   EXCLUDE_FROM_ALL SYSTEM)
endif()
