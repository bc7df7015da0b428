# The Debian package ev-kit_VERSION_ARCH.deb, made by CPack from the install rules
# (scripts/package). Its library dependencies come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ev-kit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "EV Kit developers")
set(CPACK_PACKAGE_CONTACT "EV Kit developers <ev-kit@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service and diagnostics kit for an EV battery charge controller")
# The long description under the summary line; CPack indents it.
set(CPACK_PACKAGE_DESCRIPTION "EV monitors the charge controller's telemetry stream on eight pages and records
and reviews logs; evtool does the same without a screen; load programs the
controller's micro-controller; linea and lineb set the serial port's modem
control lines.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # ev-kit_0.1.0_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The pages are laid out for DejaVu Sans Mono's advance; no linked library names the font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
