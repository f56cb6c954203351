# The driver's sources and the platform layer under it, shared by the host image
# and the firmware image. Each directory is globbed, so a new file in it needs no edit here.
set(SPLASH_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

file(GLOB SPLASH_DRIVER_SOURCES CONFIGURE_DEPENDS
  ${SPLASH_ROOT}/Feature/VornEarlyVideoSplashPeiDxe/*.cpp
  ${SPLASH_ROOT}/Feature/VornEarlyVideoSplashPeiDxe/VornEarlyVideoSplashDxe/*.cpp
  ${SPLASH_ROOT}/Library/VornEarlyVideoPlatformLib/*.cpp
  ${SPLASH_ROOT}/Library/EarlyVideoBackEnd/*.cpp)

# Library classes common to both builds: every directory under Platform/Library but
# the two back-end directories.
file(GLOB SPLASH_PLATFORM_SOURCES CONFIGURE_DEPENDS ${SPLASH_ROOT}/Platform/Library/*/*.cpp)
list(FILTER SPLASH_PLATFORM_SOURCES EXCLUDE REGEX "/Platform/Library/(Host|Firmware)/")
file(GLOB SPLASH_PLATFORM_HOST_SOURCES CONFIGURE_DEPENDS ${SPLASH_ROOT}/Platform/Library/Host/*.cpp)
file(GLOB SPLASH_PLATFORM_FIRMWARE_SOURCES CONFIGURE_DEPENDS ${SPLASH_ROOT}/Platform/Library/Firmware/*.cpp)

set(SPLASH_DRIVER_INCLUDES
  ${SPLASH_ROOT}/Platform/Include
  ${SPLASH_ROOT}/Platform/Library
  ${SPLASH_ROOT}/Include
  ${SPLASH_ROOT}/Feature/VornEarlyVideoSplashPeiDxe
  ${SPLASH_ROOT}/Library/VornEarlyVideoPlatformLib
  ${SPLASH_ROOT}/Library/EarlyVideoBackEnd)

# Freestanding driver code: no exceptions, RTTI, thread-safe statics or unique globals,
# so that every load of the host image starts from zeroed globals.
set(SPLASH_DRIVER_FLAGS -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-stack-protector)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND SPLASH_DRIVER_FLAGS -fno-gnu-unique)
endif()
