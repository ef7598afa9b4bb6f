# quillmere_windows_resources(VAR): the program's resource script (icon, version, manifest),
# configured into the build tree, in VAR for a target's sources.
function(quillmere_windows_resources var)
  set(QUILLMERE_ICON ${PROJECT_SOURCE_DIR}/app/ser.ico)
  set(QUILLMERE_MANIFEST ${PROJECT_SOURCE_DIR}/app/quillmere.manifest)
  set(script ${PROJECT_BINARY_DIR}/windows_resources/quillmere.rc)
  configure_file(${PROJECT_SOURCE_DIR}/app/quillmere.rc.in ${script} @ONLY)
  set(${var} ${script} PARENT_SCOPE)
endfunction()
