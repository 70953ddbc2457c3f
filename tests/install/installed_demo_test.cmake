# Installs the build into an empty PREFIX and plays the installed demo headless from there:
# the installed kesto must end with status 0 and report no error. Also checks that the
# desktop entry, the icons, the MIME type and the documentation are in place.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P installed_demo_test.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()

foreach(file
    bin/kesto bin/ktcom bin/ktpack bin/ktcfg
    share/kesto/demo/ktbin/ktcfg.kbn
    share/applications/kesto.desktop
    share/icons/hicolor/scalable/apps/kesto.svg
    share/icons/hicolor/scalable/mimetypes/application-x-kesto-pack.svg
    share/mime/packages/kesto.xml
    share/doc/kesto/README.md share/doc/kesto/ktcfg.md share/doc/kesto/licences/SDL2.txt)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
if(EXISTS ${PREFIX}/bin/ktstamp)
  message(FATAL_ERROR "ktstamp is a build step and is not installed")
endif()
file(READ ${PREFIX}/share/applications/kesto.desktop desktop)
if(NOT desktop MATCHES "Exec=kesto [^\n]*/share/kesto/demo\n")
  message(FATAL_ERROR "the desktop entry does not start the installed demo:\n${desktop}")
endif()

execute_process(COMMAND ${PREFIX}/bin/kesto --headless --frames=60 --dump=${PREFIX}/demo.json
    ${PREFIX}/share/kesto/demo
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed kesto ended with ${status}:\n${output}")
endif()
if(output MATCHES "error|message:")
  message(FATAL_ERROR "the installed kesto reported:\n${output}")
endif()
file(READ ${PREFIX}/demo.json dump)
if(NOT dump MATCHES "\"frames\": 60" OR NOT dump MATCHES "\"errors\": \\[\\]")
  message(FATAL_ERROR "the installed demo did not play 60 frames without errors:\n${dump}")
endif()
file(REMOVE_RECURSE ${PREFIX})
