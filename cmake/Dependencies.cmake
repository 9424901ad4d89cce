# Every outside library comes from a Debian package installed by scripts/setup.
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
if(ORVANE_RUNTIME_ONLY)
  return()
endif()
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(benchmark REQUIRED)
pkg_check_modules(opus REQUIRED IMPORTED_TARGET opus)
pkg_check_modules(soxr REQUIRED IMPORTED_TARGET soxr)
pkg_check_modules(libav REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil)
pkg_check_modules(libpulse REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(icu REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(xcb REQUIRED IMPORTED_TARGET xcb xcb-keysyms xcb-xkb xcb-xfixes xcb-xtest xcb-randr xcb-res xcb-xinput xcb-shape)
# The Secret Service client and the accessibility bus look-up speak D-Bus through libdbus, which Qt and libatspi load
# into the process anyway.
pkg_check_modules(dbus REQUIRED IMPORTED_TARGET dbus-1)
# The keychain's tests only: libsecret reads and writes the keyring beside our client, as other programs do.
pkg_check_modules(libsecret REQUIRED IMPORTED_TARGET libsecret-1)
# The keychain's tests only: gcr's mock system prompter answers the keyring daemon's unlock prompt without a display.
pkg_check_modules(gcr REQUIRED IMPORTED_TARGET gcr-base-3)
# The Qt Quick host (ui/qt) only: D-Bus for the desktop portal.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Qml Quick DBus Test QuickTest)
pkg_check_modules(atspi REQUIRED IMPORTED_TARGET atspi-2 gobject-2.0 glib-2.0)
# The tests' desktop fixtures only (private buses, the accessibility bus launcher): GIO stays out of the application.
pkg_check_modules(gio REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(libsystemd REQUIRED IMPORTED_TARGET libsystemd)
