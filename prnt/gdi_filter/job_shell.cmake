# The job shell both raster filters share, compiled in each filter's profile:
# the job loop and one file per concern beside it.
set(GDI_JOB_SHELL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/rastertoMarvek.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raster_job.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raster_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cups_binding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/copies_duplex.cpp)
