# Who maintains the Debian package: the changelog, the copyright file and the package's
# Maintainer field all name them. Read before any of those is written.
set(v92_maintainer_default "The v92desk developers <maintainers@users.noreply.c-seed-163c0c07.example>")
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  # Whoever builds a Debian package says who they are as dch does.
  set(v92_maintainer_default "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
endif()
set(V92_PACKAGE_MAINTAINER "${v92_maintainer_default}" CACHE STRING
  "The Debian package's Maintainer: a name and a mail address that reaches them")
if(NOT V92_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "V92_PACKAGE_MAINTAINER must be 'Name <address>', not '${V92_PACKAGE_MAINTAINER}'")
endif()
