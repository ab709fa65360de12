# One Debian package of a build tree: `cpack` in the build tree (or `cmake --build . --target
# package`) writes tarqdet_<version>_<arch>.deb holding what `cmake --install` installs, under
# /usr, for any build width (the linux32 build's is i386).  The packages for a distribution,
# libtarqdet1, libtarqdet-dev and tarqdet, come from debian/ (scripts/check package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarqdet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "tarqdet developers")
# The maintainer of debian/control.
set(CPACK_PACKAGE_CONTACT "tarqdet maintainers <maintainers@tarqdet.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Net Card Detection For Tarquel Cards")
# The package carries one width, the build's: a 32-bit x86 build (the linux32 preset) is an
# i386 package even on an x86-64 machine, whose dpkg would call it amd64; any other build is
# for the machine's own architecture.
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|x86_64|AMD64)$")
    set(TARQDET_PACKAGE_ARCHITECTURE i386)
else()
    find_program(TARQDET_DPKG dpkg)
    if(TARQDET_DPKG)
        execute_process(COMMAND ${TARQDET_DPKG} --print-architecture
                        OUTPUT_VARIABLE TARQDET_PACKAGE_ARCHITECTURE
                        OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
endif()
if(TARQDET_PACKAGE_ARCHITECTURE)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TARQDET_PACKAGE_ARCHITECTURE})
endif()
math(EXPR TARQDET_PACKAGE_BITS "${CMAKE_SIZEOF_VOID_P} * 8")
# The extended description; dpkg shows the summary above it as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The tarqdet detection module finds Tarquel's ISA/EISA network adapters, the 16-bit DOZE16
and the 32-bit VODU32, and reads their I/O base, IRQ and DMA channel through the platform's
detection library. The package holds the module (libtarqdet.so.1), the stand-in platform
library with its simulated ISA machine (libnetdtect.so.1), the tarqdet program that runs
detection for a person, the C header for hosts, CMake and pkg-config files, example machine
files and the manual page, all of them the ${TARQDET_PACKAGE_BITS}-bit build.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# A shlibs file, so that packages built against libtarqdet.so.1 depend on this one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

# Dependencies as the system's own packages state them when dpkg-shlibdeps is there (dpkg-dev);
# otherwise what a Debian 12 build needs.
find_program(TARQDET_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TARQDET_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.0)")
endif()

set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
include(CPack)
