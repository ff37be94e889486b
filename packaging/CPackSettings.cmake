# `make package`: a Debian package of both programs and their install files. The dependencies
# are computed from the shared libraries the programs link (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessarin)
set(CPACK_PACKAGE_VENDOR Tessarin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tessarin <${TESSARIN_SUPPORT_EMAIL}>")
set(CPACK_PACKAGE_HOMEPAGE_URL ${TESSARIN_HOME_PAGE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "offline password manager with an encrypted vault file")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Tessarin keeps your accounts and passwords in one encrypted vault file on your\n"
  "own disk and works fully offline; the network is used only to look for program\n"
  "updates. The vault is encrypted with AES-256 under a session key wrapped with\n"
  "your RSA public key, and every password is encrypted once more under a key of\n"
  "its own.\n"
  "\n"
  "The package holds the desktop program and tessarin-cli, its command-line\n"
  "companion, which also imports and exports comma-separated files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
include(CPack)
