# What a Windows user downloads: a zip of the program (one static .exe), its icon, a short
# read-me and the licences, and an NSIS installer of the same. `cmake --build --preset windows --target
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

# The program's licence, and those of the libraries linked into it: Qt's LGPL-3 asks for its
# text and the GPL-3's beside the program. The texts come from the build machine's Debian: its
# copyright files of the same source versions (scripts/windows_sdk.sh builds the same ones).
function(quillmere_read_text variable path)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${path} is missing; scripts/install_deps.sh test installs it")
  endif()
  file(READ ${path} text)
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()
quillmere_read_text(QUILLMERE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
quillmere_read_text(QUILLMERE_QT_COPYRIGHT /usr/share/doc/qt6-base-dev/copyright)
quillmere_read_text(QUILLMERE_WEBP_COPYRIGHT /usr/share/doc/libwebp-dev/copyright)
quillmere_read_text(QUILLMERE_CURL_COPYRIGHT /usr/share/doc/libcurl4-openssl-dev/copyright)
quillmere_read_text(QUILLMERE_LGPL3 /usr/share/common-licenses/LGPL-3)
quillmere_read_text(QUILLMERE_GPL3 /usr/share/common-licenses/GPL-3)
# The source versions, as the SDK's manifest lists them first ("qt6-base VERSION from ...").
file(STRINGS ${QUILLMERE_WINDOWS_SDK_DIR}/manifest.txt manifest)
function(quillmere_sdk_version variable name)
  foreach(line ${manifest})
    if(line MATCHES "^${name} ([^ ]+)")
      set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "The Windows SDK's manifest names no ${name} version")
endfunction()
quillmere_sdk_version(QUILLMERE_QT_VERSION qt6-base)
quillmere_sdk_version(QUILLMERE_WEBP_VERSION libwebp)
quillmere_sdk_version(QUILLMERE_CURL_VERSION curl)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/LICENSE.txt.in ${stage}/LICENSE.txt @ONLY
               NEWLINE_STYLE CRLF)

add_custom_command(
  OUTPUT ${packages}/${base}.zip ${packages}/${base}-setup.exe
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
  COMMAND ${CMAKE_STRIP} -o ${stage}/quillmere.exe $<TARGET_FILE:quillmere>
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/app/ser.ico ${stage}/ser.ico
  COMMAND ${CMAKE_COMMAND} -E rm -f ${packages}/${base}.zip
  COMMAND ${CMAKE_COMMAND} -E chdir ${stage}
          ${CMAKE_COMMAND} -E tar cf ${packages}/${base}.zip --format=zip
          quillmere.exe ser.ico README.txt LICENSE.txt
  COMMAND ${QUILLMERE_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION}
          -DPROGRAM=${stage}/quillmere.exe -DICON=${stage}/ser.ico -DREADME=${stage}/README.txt
          -DLICENSE=${stage}/LICENSE.txt
          -DOUTFILE=${packages}/${base}-setup.exe
          ${PROJECT_SOURCE_DIR}/packaging/windows/quillmere.nsi
  DEPENDS quillmere ${PROJECT_SOURCE_DIR}/packaging/windows/quillmere.nsi
          ${stage}/README.txt ${stage}/LICENSE.txt ${PROJECT_SOURCE_DIR}/app/ser.ico
  COMMENT "Packing the Windows zip and installer"
  VERBATIM)
add_custom_target(windows_packages
  DEPENDS ${packages}/${base}.zip ${packages}/${base}-setup.exe)
set(QUILLMERE_WINDOWS_ZIP ${packages}/${base}.zip)
set(QUILLMERE_WINDOWS_INSTALLER ${packages}/${base}-setup.exe)
