# Debian arm64: see debian-cross.cmake.
set(MARVEK_CROSS_ARCH arm64)
set(MARVEK_CROSS_GNU aarch64-linux-gnu)
set(MARVEK_CROSS_TRIPLET aarch64-linux-gnu)
set(MARVEK_CROSS_QEMU aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
