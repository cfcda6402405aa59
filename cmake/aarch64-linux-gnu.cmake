# Cross-building for 64-bit ARM Linux (arm64) on a Debian machine with the multiarch toolchain:
# crossbuild-essential-arm64 and the :arm64 development packages (see scripts/cross-arm64).
# Libraries and their pkg-config files come from /usr/lib/aarch64-linux-gnu; the programs the
# build itself runs (asset generators) and the tests run under qemu-user-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Libraries and CMake package files are looked for in the arm64 multiarch folders
# (/usr/lib/aarch64-linux-gnu), never in the host's.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Debian's wrapper reads only the arm64 .pc files.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for arm64")
find_program(GHOSTHUNT_QEMU qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${GHOSTHUNT_QEMU})
