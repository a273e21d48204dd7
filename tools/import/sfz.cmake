# The SFZ reader of the importer: an SFZ file and the sample files it names, read into the
# importer's model. Included by tools/import/CMakeLists.txt and by the fuzz targets' build,
# which does not build the tools.
if(TARGET quintarello_sfz)
  return()
endif()
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::SNDFILE)
  pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET GLOBAL sndfile)
endif()

add_library(quintarello_sfz STATIC
  ${CMAKE_CURRENT_LIST_DIR}/sfz_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sfz_sample_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sfz_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sfz_values.cpp)
target_include_directories(quintarello_sfz PUBLIC ${PROJECT_SOURCE_DIR})
# quintarello_core brings the player's own lookup of data file names (platform/).
target_link_libraries(quintarello_sfz PUBLIC quintarello_core PRIVATE PkgConfig::SNDFILE)
