# The Debian packages, one per install component: "gleanery" (component program: the two
# programs, the libraries they load, the desktop files) and "librastrel-dev" (component dev:
# the library's headers and its .so links, for building against it), each with the files
# Debian wants of every package (the copyright, a Debian changelog). Made by `cpack -G DEB` in
# the build folder; scripts/package.sh configures a build for it (prefix /usr, so
# GNUInstallDirs picks the multiarch library folder) and runs lintian on the results.
set(debVersion ${PROJECT_VERSION}-1)
set(devPackage librastrel-dev)

configure_file(debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz
    COMMAND gzip -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
        > ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog)
add_custom_target(gleanery_debian_changelog ALL
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz)

# Each package's copyright, and its changelog and lintian's overrides, which belong to the
# package alone: installed only with their component (cpack's), not by a plain
# `cmake --install`, which still gets the program's copyright.
foreach(package gleanery ${devPackage})
    if(package STREQUAL "gleanery")
        set(component program)
    else()
        set(component dev)
    endif()
    set(docDir ${CMAKE_INSTALL_DATADIR}/doc/${package})
    install(FILES debian/copyright DESTINATION ${docDir} COMPONENT ${component})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz
        DESTINATION ${docDir} COMPONENT ${component} EXCLUDE_FROM_ALL)
    install(FILES debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gleanery)
set(CPACK_PACKAGE_VENDOR "The Gleanery developers")
set(CPACK_PACKAGE_CONTACT "The Gleanery developers <maintainers@gleanery.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://www.gleanery.example/)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's description: its summary line, then lines of at most 80 characters, as
# Debian shows them (an empty line starts a paragraph). CPACK_PACKAGE_DESCRIPTION_SUMMARY is
# left unset: CPack would put that one summary in front of both.
string(JOIN "\n" CPACK_COMPONENT_PROGRAM_DESCRIPTION
    "collect the pictures of a web site and sort them"
    "Gleanery walks a web site from the address you give it, to the link depth"
    "you choose, and saves every JPEG and GIF picture it meets into a folder."
    "The pictures are listed as they arrive; select one to see it, then move the"
    "keepers to another folder or delete the rest, one key each. The walk can"
    "stay on the site, skip pictures already fetched or too small, and go through"
    "a proxy."
    ""
    "The package holds the window (gleanery), the same walk for the terminal"
    "(gleanery-crawl), and the image library the window shows pictures with"
    "(librastrel, with libwingdi); librastrel-dev has what building against"
    "the library needs.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# One package per component.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program dev)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME gleanery)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${devPackage})
string(JOIN "\n" CPACK_COMPONENT_DEV_DESCRIPTION
    "development files of Gleanery's image library"
    "RastrelDLL (librastrel) reads GIF, JPEG, PNG and BMP files into a top-down"
    "device-independent bitmap section and writes bitmaps out as BMP, GIF, JPEG"
    "or PNG, on libwingdi's small set of Windows GDI calls."
    ""
    "This package holds the headers (rastrel.h and libwingdi's) and the .so"
    "links to build a program against the two libraries, which come with the"
    "gleanery package.")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# The libraries themselves live in the program's package, of exactly this build.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "gleanery (= ${debVersion})")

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
# The libraries' package runs ldconfig when they change.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The first Transfer folder is the desktop folder xdg-user-dir names (else ~/Desktop).
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS xdg-user-dirs)
include(CPack)
