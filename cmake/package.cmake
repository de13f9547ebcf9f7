# SPDX-License-Identifier: Apache-2.0
# Debian packages made with CPack (`cpack -G DEB` in a release build folder):
# libzel<major> with the shared library, and libzel-dev with everything a
# program needs to build against it.
set(CPACK_PACKAGE_NAME zel)
set(CPACK_PACKAGE_VENDOR "the libzel developers")
set(CPACK_PACKAGE_CONTACT "the libzel developers <libzel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "General-purpose C++17 class library: strings, collections, dates, XML, ODBC, profiles, sockets")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libzel${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The runtime package depends on what the shared library links (the ODBC
# driver manager, the C++ runtime), as dpkg-shlibdeps finds it, and
# declares the library to ldconfig.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libzel-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# unixodbc-dev and libssl-dev for a static link, which names -lodbc, -lssl
# and -lcrypto.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libzel${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION}), unixodbc-dev, libssl-dev")

include(CPack)
