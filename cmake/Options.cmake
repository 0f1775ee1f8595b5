# Build settings shared by every target of the package.

set(MARVEK_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, 'address;undefined' or 'thread'")
option(MARVEK_BUILD_TESTS "Build the test suite" ON)
option(MARVEK_BUILD_BENCH "Build the benchmarks" ON)
option(MARVEK_BUILD_FUZZ "Build the libFuzzer targets (clang only)" OFF)

# Where the maker's packages put their private files; the colour library and
# the helper scripts are looked up there at run time.
set(MARVEK_VENDOR_DIR "/opt/quila-printer" CACHE PATH "Private install directory of the colour library and scripts")
set(MARVEK_CMS_LIBDIR "${MARVEK_VENDOR_DIR}/lib" CACHE PATH "Directory of libVireoLib.so")

add_compile_options(-Wall -Wextra -Wno-unused-parameter
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)

# Floating point rounds the same on every architecture: no fused
# multiply-adds (which arm64, s390x and newer x86 targets would otherwise
# form), and on 32-bit x86 SSE2 arithmetic instead of the x87's extended
# precision. The colour tables depend on it byte for byte.
add_compile_options(-ffp-contract=off)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  add_compile_options(-msse2 -mfpmath=sse)
endif()

if(MARVEK_SANITIZE)
  list(JOIN MARVEK_SANITIZE "," _san)
  add_compile_options(-fsanitize=${_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_san})
endif()

if(MARVEK_BUILD_FUZZ)
  # Coverage for libFuzzer in every object the fuzz targets link.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Every installed program lands in CUPS's filter directory unless told otherwise.
execute_process(COMMAND cups-config --serverbin OUTPUT_VARIABLE _cups_serverbin
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT _cups_serverbin)
  set(_cups_serverbin "${CMAKE_INSTALL_PREFIX}/lib/cups")
endif()
execute_process(COMMAND cups-config --datadir OUTPUT_VARIABLE _cups_datadir
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT _cups_datadir)
  set(_cups_datadir "${CMAKE_INSTALL_PREFIX}/share/cups")
endif()
set(MARVEK_CUPS_FILTERDIR "${_cups_serverbin}/filter" CACHE PATH "Where CUPS filters are installed")
set(MARVEK_PPDDIR "${CMAKE_INSTALL_DATADIR}/ppd/marvek" CACHE PATH "Where the PPD files are installed")

# Installs a CUPS filter program with the mode CUPS insists on.
function(marvek_install_filter target)
  install(TARGETS ${target} RUNTIME DESTINATION ${MARVEK_CUPS_FILTERDIR}
          PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                      WORLD_READ WORLD_EXECUTE)
endfunction()

# Adds every sub-folder that has a CMakeLists.txt, in name order.
function(marvek_add_subdirs)
  file(GLOB _dirs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _dirs)
  foreach(dir ${_dirs})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
