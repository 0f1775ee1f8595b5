# System libraries, all from Debian's packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)

# Debian's libcups2-dev ships no pkg-config file.
find_path(CUPS_INCLUDE_DIR cups/cups.h REQUIRED)
find_library(CUPS_LIBRARY NAMES cups REQUIRED)
find_library(CUPSIMAGE_LIBRARY NAMES cupsimage REQUIRED)
add_library(marvek_cups INTERFACE)
target_include_directories(marvek_cups INTERFACE ${CUPS_INCLUDE_DIR})
target_link_libraries(marvek_cups INTERFACE ${CUPS_LIBRARY})
# libcups 2.x marks its whole PPD interface deprecated, yet CUPS filters still
# receive their queue's settings through it.
target_compile_options(marvek_cups INTERFACE -Wno-deprecated-declarations)
add_library(marvek_cupsimage INTERFACE)
target_link_libraries(marvek_cupsimage INTERFACE ${CUPSIMAGE_LIBRARY} marvek_cups)

find_path(JBIG_INCLUDE_DIR jbig.h REQUIRED)
find_library(JBIG_LIBRARY NAMES jbig REQUIRED)
add_library(marvek_jbigkit INTERFACE)
target_include_directories(marvek_jbigkit INTERFACE ${JBIG_INCLUDE_DIR})
target_link_libraries(marvek_jbigkit INTERFACE ${JBIG_LIBRARY})

if(MARVEK_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(MARVEK_BUILD_BENCH)
  find_package(benchmark QUIET)
endif()
