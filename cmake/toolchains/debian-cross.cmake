# Shared part of the cross toolchain files: Debian's cross compiler for
# MARVEK_CROSS_GNU, the target's libraries from a sysroot of unpacked target
# .debs (scripts/cross-test.sh makes it), programs of the build run under
# qemu-user. The including file sets MARVEK_CROSS_ARCH (Debian's name),
# MARVEK_CROSS_GNU (the compiler's prefix), MARVEK_CROSS_TRIPLET (the
# multiarch directory), MARVEK_CROSS_QEMU and CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Linux)

get_filename_component(_marvek_tree "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
if(NOT MARVEK_SYSROOT)
  if(DEFINED ENV{MARVEK_SYSROOT})
    set(MARVEK_SYSROOT "$ENV{MARVEK_SYSROOT}")
  else()
    set(MARVEK_SYSROOT "${_marvek_tree}/build-cross/${MARVEK_CROSS_ARCH}/sysroot")
  endif()
endif()
# try_compile projects see only what is listed here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MARVEK_SYSROOT)

set(CMAKE_C_COMPILER ${MARVEK_CROSS_GNU}-gcc)
set(CMAKE_CXX_COMPILER ${MARVEK_CROSS_GNU}-g++)
set(CMAKE_SYSROOT "${MARVEK_SYSROOT}")
set(CMAKE_LIBRARY_ARCHITECTURE ${MARVEK_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Libraries that the found libraries need in turn.
set(_marvek_rpl "-Wl,-rpath-link,${MARVEK_SYSROOT}/usr/lib/${MARVEK_CROSS_TRIPLET}:${MARVEK_SYSROOT}/lib/${MARVEK_CROSS_TRIPLET}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_marvek_rpl}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_marvek_rpl}")

set(ENV{PKG_CONFIG_SYSROOT_DIR} "${MARVEK_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${MARVEK_SYSROOT}/usr/lib/${MARVEK_CROSS_TRIPLET}/pkgconfig:${MARVEK_SYSROOT}/usr/share/pkgconfig")

# Test programs and build-time tools of the target run under qemu-user,
# with the sysroot's loader and libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${MARVEK_CROSS_QEMU}-static -L ${MARVEK_SYSROOT})
