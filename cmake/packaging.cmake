# The program's packages, made by CPack from the install component `program` (install.cmake),
# with the binary stripped (bash scripts/package.sh builds them):
#   Linux:   a Debian package, tavrel_VERSION_ARCH.deb, its dependencies computed by
#            dpkg-shlibdeps (packages dpkg-dev and file);
#   Windows: a zip, tavrel-VERSION-windows-ARCH.zip, ARCH from the toolchain's processor (x64
#            or x86).
# CPack dates the packages' members from SOURCE_DATE_EPOCH when it is set (scripts/package.sh
# sets it to the last commit's time, and runs CPack in UTC: a zip's DOS times are local times),
# so that the same sources give the same packages.
set(CPACK_PACKAGE_NAME tavrel)
set(CPACK_PACKAGE_VENDOR ${tavrel_vendor})
set(CPACK_PACKAGE_CONTACT ${tavrel_contact})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${tavrel_description})
set(CPACK_PACKAGE_DESCRIPTION
    "A small console program that fetches http://www.example.com/ and prints it.
Its HTTP client is written against WinHTTP in asynchronous mode; on Linux it
runs on the project's own stand-in for WinHTTP, over libcurl.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};program;/")
set(CPACK_OUTPUT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
set(CPACK_SOURCE_OUTPUT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackSourceConfig.cmake)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME
      ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-${tavrel_package_arch})
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION web)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
endif()
include(CPack)
