# The QEMU harness: BOOTX64.EFI, a UEFI application with the driver's sources linked
# in (it plays the pre-memory phase, which paints with the feature's own composition),
# and the host runner that boots it in OVMF under QEMU.
set(SPLASH_QEMU_HARNESS_DIR ${CMAKE_CURRENT_LIST_DIR})

file(GLOB SPLASH_QEMU_HARNESS_SOURCES CONFIGURE_DEPENDS ${SPLASH_QEMU_HARNESS_DIR}/App/*.cpp)
set(SPLASH_QEMU_HARNESS_OBJECTS)
splash_firmware_compile(SPLASH_QEMU_HARNESS_OBJECTS ${SPLASH_QEMU_HARNESS_SOURCES})

set(SPLASH_QEMU_HARNESS_IMAGE ${CMAKE_BINARY_DIR}/Firmware/QemuHarness/BOOTX64.EFI)
add_custom_command(
  OUTPUT ${SPLASH_QEMU_HARNESS_IMAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/Firmware/QemuHarness
  COMMAND ${SPLASH_FIRMWARE_LINKER} /nologo /subsystem:efi_application
          /entry:QemuHarnessEntry /nodefaultlib
          /map:${CMAKE_BINARY_DIR}/Firmware/QemuHarness/BOOTX64.map
          /out:${SPLASH_QEMU_HARNESS_IMAGE} ${SPLASH_QEMU_HARNESS_OBJECTS} ${SPLASH_FIRMWARE_OBJECTS}
  DEPENDS ${SPLASH_QEMU_HARNESS_OBJECTS} ${SPLASH_FIRMWARE_OBJECTS}
  COMMENT "Firmware: linking the QEMU harness BOOTX64.EFI"
  VERBATIM)
add_custom_target(QemuHarnessEfi ALL DEPENDS ${SPLASH_QEMU_HARNESS_IMAGE})

# The host side: boots the harness in OVMF under QEMU and collects screens and logs.
find_package(PNG REQUIRED)
add_library(SplashQemuRunner STATIC ${SPLASH_QEMU_HARNESS_DIR}/Runner/QemuRunner.cpp)
target_include_directories(SplashQemuRunner PUBLIC ${SPLASH_QEMU_HARNESS_DIR}/Runner)
target_compile_options(SplashQemuRunner PRIVATE ${SPLASH_WARNINGS})
target_link_libraries(SplashQemuRunner PUBLIC PNG::PNG)
# What links the runner gets the two images built and their paths; SPLASH_QEMU_RUNNER
# tells a test that this build has them.
target_compile_definitions(SplashQemuRunner INTERFACE
  SPLASH_QEMU_RUNNER=1
  SPLASH_QEMU_HARNESS_IMAGE="${SPLASH_QEMU_HARNESS_IMAGE}"
  SPLASH_QEMU_DRIVER_IMAGE="${SPLASH_FIRMWARE_IMAGE}")
add_dependencies(SplashQemuRunner QemuHarnessEfi VornEarlyVideoSplashDxeEfi)

# The emulator's scenarios as harness scenarios, and the comparison of both runs.
add_library(SplashQemuScenario STATIC
  ${SPLASH_QEMU_HARNESS_DIR}/Scenario/ScenarioTranslation.cpp
  ${SPLASH_QEMU_HARNESS_DIR}/Scenario/ScenarioComparison.cpp
  ${SPLASH_QEMU_HARNESS_DIR}/Scenario/ClientRuns.cpp)
target_include_directories(SplashQemuScenario PUBLIC ${SPLASH_QEMU_HARNESS_DIR}/Scenario)
target_compile_options(SplashQemuScenario PRIVATE ${SPLASH_WARNINGS})
target_link_libraries(SplashQemuScenario PUBLIC SplashQemuRunner SplashEmulator)

add_executable(splash-qemu ${SPLASH_QEMU_HARNESS_DIR}/Runner/RunnerMain.cpp)
target_compile_options(splash-qemu PRIVATE ${SPLASH_WARNINGS})
target_link_libraries(splash-qemu PRIVATE SplashQemuScenario)
