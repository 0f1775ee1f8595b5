# Regenerates the colour library's data into OUT and compares it byte for
# byte with the committed sources in SRC. Run by ctest.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${GEN} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gen_cms failed: ${rc}")
endif()
foreach(f gdi1ctil.cpp bi_clusthreshhighlpi.cpp con2_clusthreshmedlpi.cpp con2_clusthreshhighlpi.cpp)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${f} ${SRC}/${f} RESULT_VARIABLE diff)
  if(NOT diff EQUAL 0)
    message(FATAL_ERROR "${f} differs from what tools/gen_cms generates; run the target regen-cms-data")
  endif()
endforeach()
