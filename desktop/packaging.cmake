# The Debian package "gleanery": everything `cmake --install` installs, under /usr, plus the
# files Debian wants of every package (the copyright, a Debian changelog). Made by
# `cpack -G DEB` in the build folder; scripts/package.sh configures a build for it (prefix
# /usr, so GNUInstallDirs picks the multiarch library folder) and runs lintian on the result.
set(debVersion ${PROJECT_VERSION}-1)
set(docDir ${CMAKE_INSTALL_DATADIR}/doc/gleanery)

install(FILES debian/copyright DESTINATION ${docDir})

# The Debian changelog and lintian's overrides belong to the package alone: their own
# component, left out of a plain `cmake --install`.
configure_file(debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz
    COMMAND gzip -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
        > ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog)
add_custom_target(gleanery_debian_changelog ALL
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz
    DESTINATION ${docDir} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME gleanery COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gleanery)
set(CPACK_PACKAGE_VENDOR "The Gleanery developers")
set(CPACK_PACKAGE_CONTACT "The Gleanery developers <maintainers@gleanery.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://www.gleanery.example/)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "collect the pictures of a web site and sort them")
# Lines of at most 80 characters, as Debian shows them; an empty line starts a paragraph.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Gleanery walks a web site from the address you give it, to the link depth"
    "you choose, and saves every JPEG and GIF picture it meets into a folder."
    "The pictures are listed as they arrive; select one to see it, then move the"
    "keepers to another folder or delete the rest, one key each. The walk can"
    "stay on the site, skip pictures already fetched or too small, and go through"
    "a proxy."
    ""
    "The package holds the window (gleanery), the same walk for the terminal"
    "(gleanery-crawl), and the image library the window shows pictures with"
    "(librastrel, with libwingdi).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The whole project's install, then the Debian-only component.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are read off the programs' and libraries' links. The two libraries are the
# package's own: dpkg-shlibdeps finds them in the package tree, and the package says which
# versions of it provide them (shlibs) and runs ldconfig when they change.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
string(REGEX REPLACE "^/" "" packageLibDir "${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${packageLibDir})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The first Transfer folder is the desktop folder xdg-user-dir names (else ~/Desktop).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-user-dirs)
include(CPack)
