# The Debian package, made by CPack's DEB generator from a Release build
# configured with -DZALEFI_PACKAGE=ON (scripts/package.sh does both).
# Its version is the project's version and the Debian revision below.
set(ZALEFI_PACKAGE_REVISION "1" CACHE STRING
    "Debian revision: the package's version is <project version>-<revision>")
set(ZALEFI_DEB_VERSION "${PROJECT_VERSION}-${ZALEFI_PACKAGE_REVISION}")
set(zalefi_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(zalefi_packaging_out ${CMAKE_BINARY_DIR}/packaging)
set(zalefi_doc share/doc/zalefi-wash)

# Debian wants the changelog and the manual page compressed with gzip -9n (no
# name or time stamp inside, so that rebuilds give the same bytes).
find_program(ZALEFI_GZIP gzip REQUIRED)
configure_file(${zalefi_packaging}/changelog.in ${zalefi_packaging_out}/changelog.Debian @ONLY)
foreach(zalefi_plain IN ITEMS ${zalefi_packaging_out}/changelog.Debian
                              ${zalefi_packaging}/zalefi-laundry-pos.1)
  get_filename_component(zalefi_name ${zalefi_plain} NAME)
  execute_process(COMMAND ${ZALEFI_GZIP} -9n -c ${zalefi_plain}
                  OUTPUT_FILE ${zalefi_packaging_out}/${zalefi_name}.gz
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${zalefi_packaging}/changelog.in ${zalefi_packaging}/zalefi-laundry-pos.1)

install(TARGETS zalefi-laundry-pos RUNTIME DESTINATION bin)
# The window the desktop entry opens; without WebKitGTK it opens the browser.
if(TARGET zalefi_webview)
  install(TARGETS zalefi_webview LIBRARY DESTINATION lib/zalefi-wash)
endif()
# Read-only here; the service serves a copy in its state folder.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/ui/ DESTINATION share/zalefi-wash/ui)
install(FILES ${zalefi_packaging}/zalefi-wash.service DESTINATION /lib/systemd/system)
install(FILES ${zalefi_packaging}/zalefi-wash.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/ui/app-icon.png DESTINATION share/icons/hicolor/128x128/apps
        RENAME zalefi-wash.png)
# Only root and (after postinst) the service's group may read these.
install(FILES ${zalefi_packaging}/zalefi-wash.conf ${zalefi_packaging}/deployment.json
        DESTINATION /etc/zalefi-wash PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
install(FILES ${zalefi_packaging}/copyright ${CMAKE_SOURCE_DIR}/README.md
              ${zalefi_packaging_out}/changelog.Debian.gz
        DESTINATION ${zalefi_doc})
install(FILES ${zalefi_packaging_out}/zalefi-laundry-pos.1.gz DESTINATION share/man/man1)
install(FILES ${zalefi_packaging}/lintian-overrides DESTINATION share/lintian/overrides
        RENAME zalefi-wash)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zalefi-wash)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "point of sale and order tracker for laundry shops")
# CPack puts the summary on the first line and indents this text itself; an
# empty line becomes the " ." paragraph break.
set(CPACK_PACKAGE_DESCRIPTION
    "Zalefi Wash takes garment tickets at the counter of a laundry, dry-cleaning
or tailoring shop, follows each ticket through the workshop, takes payments
to the cent, prints tickets with a claim stub and runs reports and exports.

It runs as a system service that starts on boot and keeps its SQLite store
in /var/lib/zalefi-wash. The counter screen is served to browsers on the
workstation and to phones on the shop network; a desktop entry opens it.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZALEFI_PACKAGE_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zalefi Wash developers <dev@zalefi.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Besides the libraries: the maintainer scripts' tools and the purge question.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, init-system-helpers (>= 1.52), debconf (>= 0.5) | debconf-2.0")
# Opening the browser, desktop alerts, printing.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, libnotify-bin, cups-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${zalefi_packaging}/postinst ${zalefi_packaging}/prerm ${zalefi_packaging}/postrm
    ${zalefi_packaging}/conffiles ${zalefi_packaging}/templates ${zalefi_packaging}/config)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
