# Debian armhf: see debian-cross.cmake.
set(MARVEK_CROSS_ARCH armhf)
set(MARVEK_CROSS_GNU arm-linux-gnueabihf)
set(MARVEK_CROSS_TRIPLET arm-linux-gnueabihf)
set(MARVEK_CROSS_QEMU arm)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
