# The Debian package, made by CPack from what the install rules install:
# scripts/package runs it. Its dependencies are computed from the program
# by dpkg-shlibdeps, so one built on Debian 12 asks only for libraries that
# Debian 12 and 13 both provide; FLTK is linked in.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tonewise)
set(CPACK_PACKAGE_VENDOR "The Tonewise developers")
set(CPACK_PACKAGE_CONTACT "The Tonewise developers <tonewise@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps names libsdl1.2debian, which on Debian 12 is still the old
# SDL 1.2; this asks for the maintained sdl12-compat there, and is met by
# libsdl1.2debian itself from Debian 13 on.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl1.2-compat-shim (>= 1.2.60) | libsdl1.2debian (>= 1.2.68)")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Morse code receive trainer")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tonewise teaches you to receive Morse code by ear. It sends one character
at a time as keyed tone and waits until you type it. A character that you
do not answer in time is shown and sent again, characters that you miss
come up more often, and a new character is brought in, one at a time,
once you do well. It can teach the letters, the digits and four symbols.")
include(CPack)
