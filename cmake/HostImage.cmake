# In the fuzz build the memory library's byte loops (a screen-sized ZeroMem for every run
# of characters on UGA Draw) carry no coverage: a comparison hook on every byte would cost
# more than the rest of the run, and its branches say nothing about the input.
if(SPLASH_FUZZ)
  set(memory_library ${SPLASH_PLATFORM_SOURCES})
  list(FILTER memory_library INCLUDE REGEX "/BaseMemoryLib/")
  set_source_files_properties(${memory_library} PROPERTIES
    COMPILE_OPTIONS "-fno-sanitize-coverage=trace-cmp,inline-8bit-counters,pc-table")
endif()

# The host image: the driver built as a shared object that the emulator loads afresh
# for every boot. Only _ModuleEntryPoint and HostMachineAttach are exported.
add_library(VornEarlyVideoSplashDxe SHARED
  ${SPLASH_DRIVER_SOURCES} ${SPLASH_PLATFORM_SOURCES} ${SPLASH_PLATFORM_HOST_SOURCES})
target_include_directories(VornEarlyVideoSplashDxe PRIVATE ${SPLASH_DRIVER_INCLUDES})
target_compile_options(VornEarlyVideoSplashDxe PRIVATE ${SPLASH_WARNINGS} ${SPLASH_DRIVER_FLAGS})
target_link_options(VornEarlyVideoSplashDxe PRIVATE
  -Wl,--version-script=${SPLASH_ROOT}/cmake/HostImage.map -Wl,-Bsymbolic)
# clang links the sanitizer and fuzzer runtimes into the executable that loads the image,
# so in the fuzz build the image's references to them stay open until it is loaded (the
# pre-memory image's too).
if(NOT SPLASH_FUZZ)
  target_link_options(VornEarlyVideoSplashDxe PRIVATE -Wl,--no-undefined)
endif()
set_target_properties(VornEarlyVideoSplashDxe PROPERTIES PREFIX "" LINK_DEPENDS ${SPLASH_ROOT}/cmake/HostImage.map)

# The pre-memory image: the emulator's stand-in for the feature's pre-memory phase, built
# from the same sources with an entry of its own and loaded afresh for every boot, as the
# driver's image is. Only its entry, its composition of a state and the machine hook are
# exported.
add_library(VornEarlyVideoSplashPei SHARED
  ${SPLASH_DRIVER_SOURCES} ${SPLASH_PLATFORM_SOURCES} ${SPLASH_PLATFORM_HOST_SOURCES}
  ${SPLASH_ROOT}/Feature/VornEarlyVideoSplashPeiDxe/VornEarlyVideoSplashPei/HostPreMemoryEntry.cpp)
target_include_directories(VornEarlyVideoSplashPei PRIVATE ${SPLASH_DRIVER_INCLUDES})
target_compile_options(VornEarlyVideoSplashPei PRIVATE ${SPLASH_WARNINGS} ${SPLASH_DRIVER_FLAGS})
target_link_options(VornEarlyVideoSplashPei PRIVATE
  -Wl,--version-script=${SPLASH_ROOT}/cmake/HostPreMemoryImage.map -Wl,-Bsymbolic)
if(NOT SPLASH_FUZZ)
  target_link_options(VornEarlyVideoSplashPei PRIVATE -Wl,--no-undefined)
endif()
set_target_properties(VornEarlyVideoSplashPei PROPERTIES PREFIX "" LINK_DEPENDS ${SPLASH_ROOT}/cmake/HostPreMemoryImage.map)

# The common library classes once more, as a static library for their own unit tests.
add_library(SplashPlatformLibForTests STATIC ${SPLASH_PLATFORM_SOURCES} ${SPLASH_PLATFORM_HOST_SOURCES})
target_include_directories(SplashPlatformLibForTests PUBLIC ${SPLASH_DRIVER_INCLUDES})
target_compile_options(SplashPlatformLibForTests PRIVATE ${SPLASH_WARNINGS} ${SPLASH_DRIVER_FLAGS})

# The driver and its libraries as a static library, for tests that call the driver's
# own functions directly through a drawing target (the composition's primitives).
add_library(SplashDriverLibForTests STATIC
  ${SPLASH_DRIVER_SOURCES} ${SPLASH_PLATFORM_SOURCES} ${SPLASH_PLATFORM_HOST_SOURCES})
target_include_directories(SplashDriverLibForTests PUBLIC ${SPLASH_DRIVER_INCLUDES})
target_compile_options(SplashDriverLibForTests PRIVATE ${SPLASH_WARNINGS} ${SPLASH_DRIVER_FLAGS})
