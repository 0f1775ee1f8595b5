# The Debian package (scripts/package.sh runs cpack -G DEB on a build made
# with CMAKE_INSTALL_PREFIX=/usr). Maintainer scripts and copyright live in
# debian/.
set(MARVEK_DEB_NAME printer-driver-marvek)
set(MARVEK_DEB_HELPERDIR "lib/${MARVEK_DEB_NAME}")

install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/cupsd-private-pin DESTINATION ${MARVEK_DEB_HELPERDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${MARVEK_DEB_NAME})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/fake-printer
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${MARVEK_DEB_NAME})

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
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_FILE_NAME "${MARVEK_DEB_NAME}_${PROJECT_VERSION}_amd64.deb")
# Libraries found by dpkg-shlibdeps (libcups2, libcupsimage2, libjbig0,
# libusb-1.0-0, libc6, libstdc++6 ...); the programs the filters start or
# hand over to come on top.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "cups-filters, ghostscript, qpdf, poppler-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/debian/postinst ${PROJECT_SOURCE_DIR}/debian/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Only the folders the package owns alone are its own; /usr, /opt etc. stay.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)
