# Page turning and monochrome screening, in the mono and the colour profile.
foreach(profile mono color)
  add_library(gdi_raster_util_${profile} STATIC
    ${CMAKE_CURRENT_LIST_DIR}/common.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ht_tables.cpp)
  target_include_directories(gdi_raster_util_${profile} PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  # prntLastError, gPPDFile and gImageCoverage live in the stream library.
  target_link_libraries(gdi_raster_util_${profile} PUBLIC gdi_stream_${profile})
endforeach()
target_compile_definitions(gdi_raster_util_color PUBLIC GDI_COLOR_FILTER)
