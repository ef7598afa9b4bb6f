# Install layout and the two Debian packages: quillmere (the program and the tool) and
# quillmere-receiver (the reference endpoint, which needs no Qt). Each install() names the
# package it belongs to as its component.
include(GNUInstallDirs)

# Installing (and so cpack) packs what is built and never starts a build of its own, which
# the package test relies on: it runs after the build and must not rebuild the tree.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

if(WIN32)
  set(QUILLMERE_PROGRAM_DIR ${CMAKE_INSTALL_BINDIR})
else()
  # The program reads ser.ico from its own directory, so it lives in a private one with the
  # icon beside it, and bin/ holds a link (the program finds its directory through the link).
  set(QUILLMERE_PROGRAM_DIR lib/quillmere)
endif()

install(TARGETS quillmere RUNTIME DESTINATION ${QUILLMERE_PROGRAM_DIR} COMPONENT quillmere)
install(FILES ${PROJECT_SOURCE_DIR}/app/ser.ico DESTINATION ${QUILLMERE_PROGRAM_DIR}
        COMPONENT quillmere)
install(TARGETS quillmere-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT quillmere)
install(TARGETS quillmere-receiver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT quillmere-receiver)

if(WIN32)
  # The zip and the installer of the cross build; a native Windows build packs in its workflow.
  if(CMAKE_CROSSCOMPILING)
    include(cmake/windows_packages.cmake)
  endif()
  return()
endif()

set(launcher ${PROJECT_BINARY_DIR}/packaging/quillmere)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
file(CREATE_LINK ../${QUILLMERE_PROGRAM_DIR}/quillmere ${launcher} SYMBOLIC)
install(FILES ${launcher} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT quillmere)

# Menu entry, AppStream data, icons, manual pages, copyright and changelog.
add_subdirectory(packaging)

set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VENDOR "Quillmere")
set(CPACK_PACKAGE_CONTACT "Quillmere maintainers <maintainers@quillmere.invalid>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL quillmere quillmere-receiver)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE quillmere)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The first line of a description is the package's synopsis, the rest its extended
# description, each line within the 80 columns that package tools show.
set(CPACK_DEBIAN_QUILLMERE_PACKAGE_NAME quillmere)
set(CPACK_DEBIAN_QUILLMERE_PACKAGE_SECTION graphics)
string(CONCAT CPACK_DEBIAN_QUILLMERE_DESCRIPTION
    "upload a snapshot of a screen area whenever it changes\n"
    "Quillmere watches a rectangle of the screen, typically a slide show, and posts\n"
    "a 1270x760 WebP snapshot of it to an HTTP endpoint whenever it changed\n"
    "noticeably. The window is in Simplified Chinese.\n"
    "\n"
    "quillmere-tool runs the change hash and the upload on picture files from a\n"
    "terminal.")
# Every text the program shows is Chinese, and the run log marks its lines with emoji.
set(CPACK_DEBIAN_QUILLMERE_PACKAGE_RECOMMENDS "fonts-noto-cjk, fonts-noto-color-emoji")
set(CPACK_DEBIAN_QUILLMERE_PACKAGE_SUGGESTS "quillmere-receiver")

set(CPACK_DEBIAN_QUILLMERE-RECEIVER_PACKAGE_NAME quillmere-receiver)
set(CPACK_DEBIAN_QUILLMERE-RECEIVER_PACKAGE_SECTION web)
string(CONCAT CPACK_DEBIAN_QUILLMERE-RECEIVER_DESCRIPTION
    "upload endpoint that shows the received screen snapshots on a web page\n"
    "quillmere-receiver accepts the WebP snapshots that Quillmere uploads, stores\n"
    "them in a directory and serves a web page that always shows the latest one,\n"
    "for an audience following a slide show in a browser.")
include(CPack)
