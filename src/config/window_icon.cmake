# The window icon (a 256 x 256 RGBA PNG) compiled into kalvo_lib as WINDOW_ICON. Made at
# configure time; a changed PNG re-runs the configuration.
set(IN "${CMAKE_SOURCE_DIR}/icons/window-icon.png")
set(OUT "${CMAKE_CURRENT_BINARY_DIR}/window_icon_data.cpp")
set(SYMBOL WINDOW_ICON)
include("${CMAKE_CURRENT_SOURCE_DIR}/embed_bytes.cmake")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${IN}")
target_sources(kalvo_lib PRIVATE "${OUT}")
