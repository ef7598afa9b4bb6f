# The mingw-w64 cross build's libraries. Qt, libwebp and libcurl come from the prefix that
# scripts/windows_sdk.sh builds; header-only libraries come from the build machine, through a
# folder of links to just their headers (the host's /usr/include as a whole would shadow the
# mingw-w64 headers); GoogleTest is built from its sources (it defines the GTest:: names).
set(QUILLMERE_WINDOWS_SDK_DIR ${PROJECT_SOURCE_DIR}/build/windows-sdk/current
    CACHE PATH "The prefix that scripts/windows_sdk.sh built")
if(NOT EXISTS ${QUILLMERE_WINDOWS_SDK_DIR}/manifest.txt)
  message(FATAL_ERROR "No Windows SDK in ${QUILLMERE_WINDOWS_SDK_DIR}; run scripts/windows_sdk.sh")
endif()
# Found through the find root, as the toolchain's modes allow packages only there.
list(APPEND CMAKE_FIND_ROOT_PATH ${QUILLMERE_WINDOWS_SDK_DIR}/qt6-mingw
     ${QUILLMERE_WINDOWS_SDK_DIR}/deps)
# Debian's moc, rcc and uic (the same Qt version) build the Windows program.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network)

find_package(CURL CONFIG REQUIRED)
find_package(WebP CONFIG REQUIRED)
add_library(PkgConfig::WEBP ALIAS WebP::webp)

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
# Boost.Asio and Beast for the receiver, over Winsock.
quillmere_host_headers(quillmere_host_boost boost)
target_link_libraries(quillmere_host_boost INTERFACE ws2_32 mswsock)
add_library(Boost::headers ALIAS quillmere_host_boost)
# The test server's HTTP library, header-only from the SDK.
add_library(quillmere_sdk_httplib INTERFACE)
target_include_directories(quillmere_sdk_httplib SYSTEM INTERFACE
  ${QUILLMERE_WINDOWS_SDK_DIR}/deps/include)
target_link_libraries(quillmere_sdk_httplib INTERFACE ws2_32)
add_library(PkgConfig::HTTPLIB ALIAS quillmere_sdk_httplib)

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
