# What a Windows user downloads: a zip of the program (one static .exe), its icon and a short
# read-me, and an NSIS installer of the same. `cmake --build --preset windows --target
# windows_packages` makes both in build/windows/packages/.
find_program(QUILLMERE_MAKENSIS makensis REQUIRED)
if(NOT CMAKE_STRIP)
  message(FATAL_ERROR "No strip program for the Windows build")
endif()

set(stage ${PROJECT_BINARY_DIR}/packages/stage)
set(packages ${PROJECT_BINARY_DIR}/packages)
set(base quillmere-${PROJECT_VERSION}-windows-x64)
set(QUILLMERE_VERSION ${PROJECT_VERSION})
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt ${stage}/README.txt @ONLY
               NEWLINE_STYLE CRLF)

add_custom_command(
  OUTPUT ${packages}/${base}.zip ${packages}/${base}-setup.exe
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
  COMMAND ${CMAKE_STRIP} -o ${stage}/quillmere.exe $<TARGET_FILE:quillmere>
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/app/ser.ico ${stage}/ser.ico
  COMMAND ${CMAKE_COMMAND} -E rm -f ${packages}/${base}.zip
  COMMAND ${CMAKE_COMMAND} -E chdir ${stage}
          ${CMAKE_COMMAND} -E tar cf ${packages}/${base}.zip --format=zip
          quillmere.exe ser.ico README.txt
  COMMAND ${QUILLMERE_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION}
          -DPROGRAM=${stage}/quillmere.exe -DICON=${stage}/ser.ico -DREADME=${stage}/README.txt
          -DOUTFILE=${packages}/${base}-setup.exe
          ${PROJECT_SOURCE_DIR}/packaging/windows/quillmere.nsi
  DEPENDS quillmere ${PROJECT_SOURCE_DIR}/packaging/windows/quillmere.nsi
          ${stage}/README.txt ${PROJECT_SOURCE_DIR}/app/ser.ico
  COMMENT "Packing the Windows zip and installer"
  VERBATIM)
add_custom_target(windows_packages
  DEPENDS ${packages}/${base}.zip ${packages}/${base}-setup.exe)
set(QUILLMERE_WINDOWS_ZIP ${packages}/${base}.zip)
set(QUILLMERE_WINDOWS_INSTALLER ${packages}/${base}-setup.exe)
