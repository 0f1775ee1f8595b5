# The monochrome raster filter: its logic as a library the tests call
# in-process, and the program CUPS runs.
if(NOT TARGET gdi_stream_mono)
  message(STATUS "prnt/gdi_filter: no GDI stream library in this tree, no rastertoMarvek")
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/job_shell.cmake)
add_library(rastertoMarvek_core STATIC ${GDI_JOB_SHELL_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/mono_page.cpp)
target_include_directories(rastertoMarvek_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(rastertoMarvek_core PUBLIC
  gdi_stream_mono gdi_raster_util_mono marvek_catalog marvek_cupsimage ${CMAKE_DL_LIBS})

add_executable(rastertoMarvek ${CMAKE_CURRENT_LIST_DIR}/rastertoMarvek_main.cpp)
target_link_libraries(rastertoMarvek PRIVATE rastertoMarvek_core)
marvek_install_filter(rastertoMarvek)
