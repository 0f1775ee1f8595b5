# Debian i386: see debian-cross.cmake.
set(MARVEK_CROSS_ARCH i386)
set(MARVEK_CROSS_GNU i686-linux-gnu)
set(MARVEK_CROSS_TRIPLET i386-linux-gnu)
set(MARVEK_CROSS_QEMU i386)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
