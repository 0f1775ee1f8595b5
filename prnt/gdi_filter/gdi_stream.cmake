# Records, sequence, sink and JBIG band compression of the GDI stream, and the
# page buffers, built once per profile from the same sources.
foreach(profile mono color)
  add_library(gdi_stream_${profile} STATIC
    ${CMAKE_CURRENT_LIST_DIR}/gdi_cmd.cpp
    ${CMAKE_CURRENT_LIST_DIR}/prnt.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jbigCompress.cpp
    ${CMAKE_CURRENT_LIST_DIR}/page_buffer.cpp)
  target_include_directories(gdi_stream_${profile} PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(gdi_stream_${profile} PUBLIC marvek_catalog marvek_jbigkit marvek_cups marvekjbig)
endforeach()
target_compile_definitions(gdi_stream_color PUBLIC GDI_COLOR_FILTER)
