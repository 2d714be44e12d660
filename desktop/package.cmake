# The Debian package of the whole project: `cpack -G DEB` in the build folder writes
# v92desk_VERSION_ARCH.deb. Included from the top CMakeLists.txt, after every part is added.
#
# The shared library. liblorvex is used by our own programs only: there is no -dev package and no
# promise of a stable interface to anyone else, so it is a private library in the package's own
# folder (V92_PRIVATE_LIBDIR, /usr/lib/<triplet>/v92desk), found through the programs' RUNPATH
# ($ORIGIN/../lib/<triplet>/v92desk). That needs no package of its own named after the SONAME,
# no shlibs or symbols file and no ldconfig trigger, none of which would mean anything for a
# library nobody else links against. Its file is named after its SONAME, liblorvex.so.1.
#
# The fonts. Dialogs are laid out in dialog units measured from the dialog font, Cantarell at
# 11 pixels (platform/qt/dialog_font.cpp): another face would move and clip every control, so
# fonts-cantarell is a Depends. Liberation Sans Narrow (fonts-liberation, for texts narrowed to
# fit) and DejaVu Sans Condensed (fonts-dejavu-extra, kestine's connect timer) only change how a
# text looks inside a place already laid out: without them fontconfig substitutes another face, so
# they are Recommends.
#
# The rest the libraries do not say themselves: Qt's window-system plugins, libcanberra (opened
# when the first sound plays, so no linker dependency shows it; without it vek cannot ring) and
# the desktop's event sounds it plays; its PulseAudio back end for desktops that have one.

# The Maintainer, V92_PACKAGE_MAINTAINER, is set in maintainer.cmake: the changelog and the
# copyright file name it too, and they are written before this file is read.

# Each a list of its own, so a part that needs one more package adds it with list(APPEND).
set(V92_PACKAGE_DEPENDS fonts-cantarell qt6-qpa-plugins libcanberra0 sound-theme-freedesktop)
set(V92_PACKAGE_RECOMMENDS fonts-liberation fonts-dejavu-extra libcanberra-pulse
  # Qt's Wayland platform: vek and kestine then run natively in a Wayland session (else
  # through XWayland).
  qt6-wayland)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME v92desk)
set(CPACK_PACKAGE_VENDOR "The v92desk developers")
set(CPACK_PACKAGE_CONTACT "${V92_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${V92_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "V.92 modem-on-hold assistant and line console")
# Lines of the extended description as dpkg shows them: at most 80 characters each.
set(CPACK_PACKAGE_DESCRIPTION "vek takes a second call on the telephone line without losing the V.92 modem
connection (modem-on-hold); kestine shows the line's figures, a connect timer
and the line spectrum against the stored quick-connect profile. lorvexd is the
modem they reach: a simulated one with a demo line, or a real V.92 modem driven
over AT commands.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
list(JOIN V92_PACKAGE_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
list(JOIN V92_PACKAGE_RECOMMENDS ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
# What lies in /etc is the administrator's to change: dpkg keeps their changes.
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "/etc/xdg/autostart/vek.desktop\n")
# The maintainer scripts enable lorvexd's socket for every user, and take the links away again.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles
  ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
