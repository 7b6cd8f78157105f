# Libraries from Debian: GoogleTest and Brotli's and ada's sources are compiled with
# the cross compiler; nlohmann-json and stb are header-only.

# GoogleTest from /usr/src/googletest.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/_googletest" EXCLUDE_FROM_ALL SYSTEM)

# Header-only libraries: expose only their own folder, never the host's /usr/include.
set(_kalvo_hdr "${CMAKE_BINARY_DIR}/_headers")
file(MAKE_DIRECTORY "${_kalvo_hdr}")
foreach(lib nlohmann stb)
  if(NOT EXISTS "${_kalvo_hdr}/${lib}")
    file(CREATE_LINK "/usr/include/${lib}" "${_kalvo_hdr}/${lib}" SYMBOLIC)
  endif()
endforeach()
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE "${_kalvo_hdr}")
target_compile_definitions(nlohmann_json INTERFACE JSON_USE_IMPLICIT_CONVERSIONS=0)
add_library(stb INTERFACE)
target_include_directories(stb SYSTEM INTERFACE "${_kalvo_hdr}")

# ada: the WHATWG URL parser (Debian's nodejs source package ships it).
set(_ada "${KALVO_DOWNLOADS}/ada")
if(NOT EXISTS "${_ada}/src/ada.cpp")
  message(FATAL_ERROR "ada sources missing in ${_ada}: run scripts/setup.sh")
endif()
add_library(ada STATIC "${_ada}/src/ada.cpp")
target_include_directories(ada SYSTEM PUBLIC "${_ada}/include")
target_compile_options(ada PRIVATE -w)

# Brotli's reference decoder (Debian's brotli source package).
set(_brotli "${KALVO_DOWNLOADS}/brotli/c")
if(NOT EXISTS "${_brotli}/dec/decode.c")
  message(FATAL_ERROR "brotli sources missing in ${_brotli}: run scripts/setup.sh")
endif()
file(GLOB _brotli_src "${_brotli}/common/*.c" "${_brotli}/dec/*.c")
add_library(brotlidec STATIC ${_brotli_src})
target_include_directories(brotlidec SYSTEM PUBLIC "${_brotli}/include")
target_compile_options(brotlidec PRIVATE -w)
