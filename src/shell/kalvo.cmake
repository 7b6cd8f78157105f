# The main program kalvo.exe: its entry, its Windows resources, kalvo_lib.

# The resources alone, so that tests can carry them too (icon sizes, version block).
add_library(kalvo_resources OBJECT "${CMAKE_CURRENT_SOURCE_DIR}/kalvo.rc")
target_include_directories(kalvo_resources PRIVATE "${CMAKE_SOURCE_DIR}")
set_property(SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/kalvo.rc" APPEND PROPERTY OBJECT_DEPENDS
  "${CMAKE_SOURCE_DIR}/icons/icon.ico" "${CMAKE_CURRENT_SOURCE_DIR}/kalvo.manifest")

add_executable(kalvo WIN32 "${CMAKE_CURRENT_SOURCE_DIR}/main.cpp" $<TARGET_OBJECTS:kalvo_resources>)
target_link_libraries(kalvo PRIVATE kalvo_lib)
target_link_options(kalvo PRIVATE -municode)
