# `cmake --install build --prefix P` installs the framework for demos of their own:
#   P/lib/libquarn_*.a and P/include/quarn/<folder>/<header>, found with find_package(Quarn),
#   which gives the imported targets Quarn::base ... Quarn::ui (a demo links Quarn::ui);
# and the terrain program laid out as it expects its folder to be:
#   P/lib/quarn/bin/{terrain,imagetool,flight.dem}, P/lib/quarn/Textures/, links in P/bin.
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(quarn_libraries base image render platform_system platform config benchmark app ui)
foreach(library ${quarn_libraries})
  set_target_properties(${library} PROPERTIES OUTPUT_NAME quarn_${library} EXPORT_NAME ${library})
  add_library(Quarn::${library} ALIAS ${library})
endforeach()
install(TARGETS ${quarn_libraries} EXPORT QuarnTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)

# Only what a demo needs; the main window's parts and the interface's back ends stay private.
set(quarn_headers
  base/Array.h base/Bytes.h base/File.h base/Math.h base/Report.h base/String.h base/Tokenizer.h
  image/Image.h
  render/Renderer.h render/OpenGLRenderer.h render/RenderTarget.h render/Extensions.h
  render/ExtensionTable.inc render/UndefineExtensionMacros.inc render/Text.h render/Screenshot.h
  platform/Platform.h platform/Settings.h platform/Keys.h platform/System.h
  app/BaseApp.h app/OpenGLApp.h app/DemoInfo.h app/TimedDemo.h app/Validator.h
  console/Console.h console/ConsoleHost.h console/ConsoleSession.h
  config/Preferences.h config/RunOptions.h
  benchmark/Benchmark.h benchmark/Statistics.h benchmark/Compare.h benchmark/Protocol.h
  ui/RunDemo.h
  # the old places of moved headers, forwarding to the new
  app/Console.h app/ConsoleHost.h app/ConsoleSession.h app/Preferences.h app/RunOptions.h app/Benchmark.h)
foreach(header ${quarn_headers})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quarn/${folder}
    COMPONENT development)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/generated/app/Version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quarn/app
  COMPONENT development)

install(FILES ${CMAKE_BINARY_DIR}/Textures/font2.dds DESTINATION ${CMAKE_INSTALL_DATADIR}/quarn COMPONENT development)
# The examples, sources and build files, to copy and build against the installed package.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/cube ${PROJECT_SOURCE_DIR}/examples/postfx
  DESTINATION ${CMAKE_INSTALL_DATADIR}/quarn/examples COMPONENT development)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Quarn)
install(EXPORT QuarnTargets NAMESPACE Quarn:: DESTINATION ${package_dir} COMPONENT development)
configure_package_config_file(cmake/QuarnConfig.cmake.in ${CMAKE_BINARY_DIR}/QuarnConfig.cmake
  INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QuarnConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QuarnConfig.cmake ${CMAKE_BINARY_DIR}/QuarnConfigVersion.cmake
  DESTINATION ${package_dir} COMPONENT development)

# The program, beside its textures and the benchmark flight.
install(TARGETS terrain_app imagetool RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/quarn/bin COMPONENT runtime)
install(FILES ${CMAKE_BINARY_DIR}/bin/flight.dem DESTINATION ${CMAKE_INSTALL_LIBDIR}/quarn/bin COMPONENT runtime)
install(DIRECTORY ${CMAKE_BINARY_DIR}/Textures ${CMAKE_BINARY_DIR}/Validation DESTINATION ${CMAKE_INSTALL_LIBDIR}/quarn
  COMPONENT runtime)
foreach(program terrain imagetool)
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(CREATE_LINK \"../${CMAKE_INSTALL_LIBDIR}/quarn/bin/${program}\" \"\${bin}/${program}\" SYMBOLIC)"
    COMPONENT runtime)
endforeach()
