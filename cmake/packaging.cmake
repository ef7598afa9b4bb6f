# Install layout and the Debian package.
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

install(TARGETS quillmere RUNTIME DESTINATION ${QUILLMERE_PROGRAM_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/app/ser.ico DESTINATION ${QUILLMERE_PROGRAM_DIR})
install(TARGETS quillmere-receiver quillmere-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(NOT WIN32)
  set(launcher ${PROJECT_BINARY_DIR}/packaging/quillmere)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
  file(CREATE_LINK ../${QUILLMERE_PROGRAM_DIR}/quillmere ${launcher} SYMBOLIC)
  install(FILES ${launcher} DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/quillmere.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # quillmere.png is the 128-pixel image of app/ser.ico (the package test compares them).
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/quillmere.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
endif()

set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VENDOR "Quillmere")
set(CPACK_PACKAGE_CONTACT "Quillmere maintainers <maintainers@quillmere.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Uploads a snapshot of a screen area to an HTTP endpoint whenever it changes")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Watches a rectangle of the screen, typically a slide show, and posts a 1270x760 WebP\n"
    "snapshot of it whenever it changed noticeably. Comes with quillmere-receiver, a small\n"
    "endpoint that stores the pictures and shows them on a web page.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Every text the program shows is Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
include(CPack)
