# The Debian package (scripts/package.sh runs cpack -G DEB on a build made
# with CMAKE_INSTALL_PREFIX=/usr). Maintainer scripts and copyright live in
# debian/.
set(MARVEK_DEB_NAME printer-driver-marvek)
set(MARVEK_DEB_HELPERDIR "lib/${MARVEK_DEB_NAME}")

install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/cupsd-private-pin ${PROJECT_SOURCE_DIR}/scripts/fake-printer
        DESTINATION ${MARVEK_DEB_HELPERDIR})
install(FILES ${PROJECT_SOURCE_DIR}/debian/restart-cups DESTINATION ${MARVEK_DEB_HELPERDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${MARVEK_DEB_NAME})
# CUPS's package refreshes the PPD copies of existing queues whose driver
# name matches, when a package installs or upgrades this file.
install(FILES ${PROJECT_SOURCE_DIR}/debian/ppd-updater
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/cups/ppd-updaters RENAME ${MARVEK_DEB_NAME}.ppd-updater)
install(FILES ${PROJECT_SOURCE_DIR}/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${MARVEK_DEB_NAME})

# The Debian changelog gives the package version; its upstream part must be
# the project's.
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog _changelog_head LIMIT_COUNT 1)
if(NOT _changelog_head MATCHES "^${MARVEK_DEB_NAME} \\(([^)-]+)-([^)]+)\\)")
  message(FATAL_ERROR "debian/changelog: first line is not '${MARVEK_DEB_NAME} (VERSION-REVISION) ...'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog is at ${CMAKE_MATCH_1}, the project at ${PROJECT_VERSION}")
endif()
set(MARVEK_DEB_REVISION ${CMAKE_MATCH_2})
# Compressed as Debian wants them (gzip -9n: no name, no time stamp).
set(_gz_dir ${CMAKE_BINARY_DIR}/debian-gz)
add_custom_command(OUTPUT ${_gz_dir}/changelog.Debian.gz ${_gz_dir}/marvek-decode.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_gz_dir}
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/debian/changelog > ${_gz_dir}/changelog.Debian.gz
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/debian/marvek-decode.1 > ${_gz_dir}/marvek-decode.1.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/debian/changelog ${PROJECT_SOURCE_DIR}/debian/marvek-decode.1
  VERBATIM)
add_custom_target(debian-docs ALL DEPENDS ${_gz_dir}/changelog.Debian.gz ${_gz_dir}/marvek-decode.1.gz)
install(FILES ${_gz_dir}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${MARVEK_DEB_NAME})
install(FILES ${_gz_dir}/marvek-decode.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET marvek-printer-app)
  add_custom_command(OUTPUT ${_gz_dir}/marvek-printer-app.8.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_gz_dir}
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/debian/marvek-printer-app.8 > ${_gz_dir}/marvek-printer-app.8.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/debian/marvek-printer-app.8
    VERBATIM)
  add_custom_target(debian-app-man ALL DEPENDS ${_gz_dir}/marvek-printer-app.8.gz)
  install(FILES ${_gz_dir}/marvek-printer-app.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
endif()

# "cmake --build build --target uninstall" takes back a "cmake --install".
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake
  COMMENT "Removing the files of the last install")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${MARVEK_DEB_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Marvek printer driver maintainers <linux-driver@marvek.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CUPS drivers for Marvek laser printers and multifunction devices")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"CUPS filters and PPD files for the Marvek printers: the host-based (GDI)
monochrome and colour models (rastertoMarvek, rastertoMarvekColor and the
colour library libVireoLib) and the PostScript models (pstoMarvek), the PDF
pre-filter marvek-pdftopdf, and marvek-decode, which turns a captured
printer stream back into pictures.")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The build machine's architecture unless told otherwise.
set(MARVEK_DEB_ARCH "" CACHE STRING "Debian architecture of the package (default: dpkg --print-architecture)")
set(_deb_arch ${MARVEK_DEB_ARCH})
if(NOT _deb_arch)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE _deb_arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${_deb_arch})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${MARVEK_DEB_REVISION})
set(CPACK_DEBIAN_FILE_NAME "${MARVEK_DEB_NAME}_${PROJECT_VERSION}-${MARVEK_DEB_REVISION}_${_deb_arch}.deb")
set(CPACK_STRIP_FILES ON)
# Libraries found by dpkg-shlibdeps (libcups2, libcupsimage2, libjbig0,
# libusb-1.0-0, libc6, libstdc++6 ...); the programs the filters start or
# hand over to come on top.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build's libraries are in the target's sysroot, not on this machine.
set(MARVEK_DEB_SHLIBDEPS_DIRS "" CACHE STRING "Library folders dpkg-shlibdeps searches first (a cross build's sysroot)")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${MARVEK_DEB_SHLIBDEPS_DIRS})
set(CPACK_DEBIAN_PACKAGE_DEPENDS "cups-filters, ghostscript, qpdf, poppler-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/debian/preinst ${PROJECT_SOURCE_DIR}/debian/postinst
    ${PROJECT_SOURCE_DIR}/debian/prerm ${PROJECT_SOURCE_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Only the folders the package owns alone are its own; /usr, /opt etc. stay.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)
