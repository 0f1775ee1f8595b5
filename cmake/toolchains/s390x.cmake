# Debian s390x: see debian-cross.cmake.
set(MARVEK_CROSS_ARCH s390x)
set(MARVEK_CROSS_GNU s390x-linux-gnu)
set(MARVEK_CROSS_TRIPLET s390x-linux-gnu)
set(MARVEK_CROSS_QEMU s390x)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
