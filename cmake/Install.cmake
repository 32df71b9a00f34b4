# `cmake --install build --prefix P` installs, in three components (the three Debian packages):
#   development: the framework for demos of their own: P/LIBDIR/libquarn_*.a (LIBDIR is Debian's
#     multiarch folder, lib/x86_64-linux-gnu), P/include/quarn/<folder>/<header>, the CMake package
#     P/LIBDIR/cmake/Quarn (find_package(Quarn): Quarn::base ... Quarn::ui), P/share/quarn/examples;
#   runtime: the program, P/lib/quarn/bin/{terrain,imagetool} with links in P/bin;
#   data: what the program reads on every architecture alike, P/share/quarn/{Textures,Validation,
#     flight.dem}, found through relative links that lay P/lib/quarn out as the program expects
#     its folder to be (bin/flight.dem, ../Textures, ../Validation), so the prefix may move.
# Each component has its licence and changelog in P/share/doc/<package>.
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(quarn_libraries base console image render platform_system platform config benchmark app ui)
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
  app/BaseApp.h app/OpenGLApp.h app/DemoInfo.h app/DemoRecord.h app/Commands.h app/FlightRunner.h
  app/SceneStatistics.h app/TimedDemo.h app/Validator.h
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

# The program, and its data reached through links. The links are made here and installed as
# files, so that install_manifest.txt lists them and an uninstall leaves none dangling.
set(program_dir lib/quarn)
set(data_dir ${CMAKE_INSTALL_DATADIR}/quarn)
install(TARGETS terrain_app imagetool RUNTIME DESTINATION ${program_dir}/bin COMPONENT runtime)
install(FILES ${CMAKE_BINARY_DIR}/bin/flight.dem DESTINATION ${data_dir} COMPONENT data)
install(DIRECTORY ${CMAKE_BINARY_DIR}/Textures ${CMAKE_BINARY_DIR}/Validation DESTINATION ${data_dir} COMPONENT data)
set(links ${CMAKE_BINARY_DIR}/install-links)
function(quarn_install_link folder name target)
  file(RELATIVE_PATH relative /prefix/${folder} /prefix/${target})
  file(MAKE_DIRECTORY ${links}/${folder})
  file(CREATE_LINK ${relative} ${links}/${folder}/${name} SYMBOLIC)
  install(FILES ${links}/${folder}/${name} DESTINATION ${folder} COMPONENT runtime)
endfunction()
foreach(program terrain imagetool)
  quarn_install_link(${CMAKE_INSTALL_BINDIR} ${program} ${program_dir}/bin/${program})
endforeach()
quarn_install_link(${program_dir}/bin flight.dem ${data_dir}/flight.dem)
quarn_install_link(${program_dir} Textures ${data_dir}/Textures)
quarn_install_link(${program_dir} Validation ${data_dir}/Validation)
