# The portal backend fix that the Wayland lane and the Wayland grab benchmark load into
# xdg-desktop-portal-wlr (see tests/support/wayland_session/portal_shm_shim.cpp). It is loaded
# into a program that is not built with sanitizers, so it is built without them, always to
# ${PROJECT_BINARY_DIR}/wayland/portal_shm_shim.so.
if(NOT WIN32 AND NOT TARGET portal_shm_shim)
  add_library(portal_shm_shim MODULE
    ${PROJECT_SOURCE_DIR}/tests/support/wayland_session/portal_shm_shim.cpp)
  target_compile_options(portal_shm_shim PRIVATE -fno-sanitize=all)
  target_link_options(portal_shm_shim PRIVATE -fno-sanitize=all)
  target_link_libraries(portal_shm_shim PRIVATE ${CMAKE_DL_LIBS})
  set_target_properties(portal_shm_shim PROPERTIES PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/wayland)
endif()
