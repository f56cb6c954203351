# Tiny host images for the image loader's tests. Include this file from Tests/CMakeLists.txt
# after the EmulatorTests suite is defined; without it those tests are skipped.
set(UEFI_TEST_IMAGE_SOURCE ${CMAKE_CURRENT_LIST_DIR}/Fixture/UefiTestImage.cpp)

foreach(image UefiTestImage UefiTestImageWithoutEntryPoint)
  add_library(${image} SHARED ${UEFI_TEST_IMAGE_SOURCE})
  target_include_directories(${image} PRIVATE ${SPLASH_ROOT}/Platform/Include ${SPLASH_ROOT}/Platform/Library)
  target_compile_options(${image} PRIVATE ${SPLASH_WARNINGS} ${SPLASH_DRIVER_FLAGS} -fvisibility=hidden)
  set_target_properties(${image} PROPERTIES PREFIX "")
endforeach()
target_compile_definitions(UefiTestImageWithoutEntryPoint PRIVATE UEFI_TEST_IMAGE_WITHOUT_ENTRY_POINT)

if(TARGET EmulatorTests)
  add_dependencies(EmulatorTests UefiTestImage UefiTestImageWithoutEntryPoint)
  target_compile_definitions(EmulatorTests PRIVATE
    SPLASH_UEFI_TEST_IMAGE_PATH="$<TARGET_FILE:UefiTestImage>"
    SPLASH_UEFI_TEST_IMAGE_WITHOUT_ENTRY_POINT_PATH="$<TARGET_FILE:UefiTestImageWithoutEntryPoint>")
endif()
