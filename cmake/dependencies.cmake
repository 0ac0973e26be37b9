# The libraries the plug-in links: mpg123, libFLAC, libsoxr, libpng,
# libjpeg-turbo, zlib and the stb headers (the PNG writer and the resizer).
# Natively from Debian's -dev packages; for Windows the static libraries built
# by scripts/build-windows-deps.sh into PALVO_PREFIX.
add_library(palvo_deps INTERFACE)

find_path(STB_INCLUDE_DIR stb_image_write.h PATH_SUFFIXES stb HINTS /usr/include/stb NO_CMAKE_FIND_ROOT_PATH)
if(NOT STB_INCLUDE_DIR)
  message(FATAL_ERROR "stb headers not found (Debian package libstb-dev)")
endif()
# The stb headers are included as system headers, so their warnings are not ours.
target_include_directories(palvo_deps SYSTEM INTERFACE ${STB_INCLUDE_DIR})

if(WIN32)
  if(NOT PALVO_PREFIX)
    set(PALVO_PREFIX $ENV{PALVO_PREFIX})
  endif()
  if(NOT PALVO_PREFIX)
    message(FATAL_ERROR "PALVO_PREFIX must name the prefix of the Windows libraries (scripts/windows-prefix.sh)")
  endif()
  foreach(lib mpg123 FLAC soxr png16 jpeg)
    find_library(PALVO_LIB_${lib} NAMES lib${lib}.a PATHS ${PALVO_PREFIX}/lib NO_DEFAULT_PATH REQUIRED)
  endforeach()
  # Link the static zlib explicitly; FindZLIB would pick the DLL import library.
  find_library(PALVO_LIB_z NAMES libz.a PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH REQUIRED)
  target_include_directories(palvo_deps SYSTEM INTERFACE ${PALVO_PREFIX}/include)
  target_compile_definitions(palvo_deps INTERFACE FLAC__NO_DLL)
  target_link_libraries(palvo_deps INTERFACE ${PALVO_LIB_mpg123} ${PALVO_LIB_FLAC} ${PALVO_LIB_soxr}
                        ${PALVO_LIB_png16} ${PALVO_LIB_jpeg} ${PALVO_LIB_z} shlwapi ssp)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
  pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
  pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
  pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng16)
  pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
  find_package(ZLIB REQUIRED)
  find_package(Threads REQUIRED)
  target_link_libraries(palvo_deps INTERFACE PkgConfig::MPG123 PkgConfig::FLAC PkgConfig::SOXR PkgConfig::PNG
                        PkgConfig::JPEG ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})
endif()
